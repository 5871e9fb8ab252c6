#pragma once

#include <QtGlobal>

namespace qv::test {

// The time a test program has left before CTest stops it. CTest gives each program its own
// limit (tests/CMakeLists.txt); support/run-isolated turns it into an instant,
// QV_TEST_DEADLINE_MS (milliseconds since the epoch), which child processes of the program
// inherit. A program run by hand has no limit: the time left is then `unlimited`.
//
// A wait whose length depends on how busy the machine is (a helper process coming up, a
// whole synchronisation of a large yard) waits up to timeLeftMs(margin), the margin kept for
// what the program does afterwards, so that it ends with its own message instead of being
// killed by CTest without one.
constexpr qint64 unlimited = 3600 * 1000;

// What is left of the program's limit, less margin; at least minimum.
qint64 timeLeftMs(qint64 marginMs = 20000, qint64 minimumMs = 1000);

} // namespace qv::test
