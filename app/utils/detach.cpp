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

bool drainDetached(std::chrono::milliseconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (g_running.load() > 0 && clock.elapsed() < limit.count()) {
        // Waits for the next event (a reply, a process, a timer), at most a short while, so the
        // count and the limit are seen again soon.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return g_running.load() == 0;
}

} // namespace qv
