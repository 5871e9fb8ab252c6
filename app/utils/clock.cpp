#include "utils/clock.h"

namespace qv {

namespace {
const SystemClock g_system;
const Clock *g_current = nullptr;
} // namespace

const Clock &Clock::instance() { return g_current ? *g_current : g_system; }

void Clock::setInstance(const Clock *clock) { g_current = clock; }

} // namespace qv
