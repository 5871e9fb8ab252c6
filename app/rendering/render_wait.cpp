#include "rendering/render_wait.h"

#include "rendering/render_completion.h"

#include <QCoroSignal>
#include <QFutureWatcher>

#include <chrono>

namespace qv {

QCoro::Task<void> waitForRender(std::shared_ptr<RenderStop> stop, Completion *done)
{
    if (done->isDone())
        co_return;
    // Either the end or the worker's start wakes the wait; the start reaches this thread
    // through a watcher of its future.
    RenderCompletion wake;
    QObject::connect(done, &Completion::done, &wake, &RenderCompletion::done);
    QFutureWatcher<void> started;
    QObject::connect(&started, &QFutureWatcherBase::finished, &wake, &RenderCompletion::done);
    started.setFuture(stop->whenStarted());
    while (!done->isDone() && !stop->started())
        co_await qCoro(&wake, &RenderCompletion::done);
    while (!done->isDone()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(stop->deadline() - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        co_await qCoro(&wake, &RenderCompletion::done, left);
    }
}

} // namespace qv
