#pragma once

namespace qv {

// The spooler's command-line programs, always run by absolute path through CommandRunner.
inline constexpr const char *kLpoptionsPath = "/usr/bin/lpoptions";
inline constexpr const char *kLpstatPath = "/usr/bin/lpstat";
inline constexpr const char *kLpPath = "/usr/bin/lp";

// Time limits per call, in milliseconds.
inline constexpr int kLpoptionsTimeoutMs = 3000;
inline constexpr int kLpstatTimeoutMs = 3000;
inline constexpr int kLpPdfTimeoutMs = 10000;
inline constexpr int kLpRawTimeoutMs = 10000;
inline constexpr int kLpZebraRawTimeoutMs = 15000;

} // namespace qv
