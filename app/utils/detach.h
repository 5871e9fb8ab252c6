#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>

namespace qv {

namespace detail {
void startedDetached();
void endedDetached();

template<typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> task)
{
    startedDetached();
    try {
        co_await task;
    } catch (...) {
        // Nobody waits for the result, nor for its failure.
    }
    endedDetached();
}
} // namespace detail

// Starts a task without waiting for it: the coroutine runs on to completion by itself. It is
// counted until it ends, so the process can let it finish before its owners go (drainDetached).
template<typename T>
void detach(QCoro::Task<T> &&task)
{
    QCoro::Task<void> dropped = detail::runDetached<T>(std::move(task));
    (void)dropped;
}

// Work started with detach that has not ended yet.
int detachedRunning();

// Delivers the events of this thread (whatever state quitting left its event loops in) until
// done answers true, or until limit has passed. Answers done().
bool runEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds limit);

// Runs the event loop of this thread until every detached task has ended, or until limit has
// passed. True when none is left.
bool drainDetached(std::chrono::milliseconds limit);

} // namespace qv
