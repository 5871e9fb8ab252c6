#pragma once

namespace qv {

// A write past the process's file-size limit (ulimit -f) fails with EFBIG, as on a full disk,
// instead of the kernel's SIGXFSZ ending the whole application mid-write. Set once at start.
void ignoreFileSizeLimitSignal();

} // namespace qv
