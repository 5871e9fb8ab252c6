/*
 * Selects the process-wide clock and supplies the defaults for clocks that run on their own.
 */
#include "utils/clock.h"

#include <QDeadlineTimer>

namespace qv {

namespace {
const SystemClock g_system;
const Clock *g_current = nullptr;
} // namespace

const Clock &Clock::instance() { return g_current ? *g_current : g_system; }

// Only the pointer is stored, so the clock must outlive its installation.
void Clock::setInstance(const Clock *clock) { g_current = clock; }

qint64 Clock::steadyMs() const { return QDeadlineTimer::current(Qt::PreciseTimer).deadline(); }

bool Clock::callWhenMoved(QObject *, std::function<void()>) const { return false; }

} // namespace qv
