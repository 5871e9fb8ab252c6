#include "utils/detach.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>

namespace qv {

namespace {
std::atomic<int> g_running{0};
} // namespace

namespace detail {
void startedDetached() { ++g_running; }
void endedDetached() { --g_running; }
} // namespace detail

int detachedRunning() { return g_running.load(); }

bool runEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the wait below at least this often, so the condition and the limit are seen again
    // soon. The events are delivered by processEvents itself, not by a nested QEventLoop: once
    // the application has quit a new loop's exec() returns at once, and nothing would be
    // delivered at all (a worker's result, a reply, a timer).
    QTimer wake;
    wake.setInterval(10);
    wake.start();
    while (!done() && clock.elapsed() < limit.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

bool drainDetached(std::chrono::milliseconds limit)
{
    return runEventsUntil([] { return g_running.load() == 0; }, limit);
}

} // namespace qv
