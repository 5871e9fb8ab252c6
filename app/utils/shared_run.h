#pragma once

#include <QFuture>
#include <QPromise>
#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

// A run that later callers join instead of starting a second one: while a run is in
// progress, join() awaits its completion (result or failure) instead of calling start again.
template<typename T>
class SharedRun
{
public:
    bool running() const { return m_future.has_value() && !m_future->isFinished(); }

    QCoro::Task<T> join(std::function<QCoro::Task<T>()> start)
    {
        if (!running()) {
            auto promise = std::make_shared<QPromise<T>>();
            promise->start();
            m_future = promise->future();
            drive(std::move(start), promise);
        }
        QFuture<T> future = *m_future;
        co_await future;
        if constexpr (std::is_void_v<T>) {
            future.waitForFinished(); // rethrows the run's failure
            co_return;
        } else {
            co_return future.result();
        }
    }

private:
    static QCoro::Task<void> drive(std::function<QCoro::Task<T>()> start,
                                   std::shared_ptr<QPromise<T>> promise)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await start();
            } else {
                promise->addResult(co_await start());
            }
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    }

    std::optional<QFuture<T>> m_future;
};

} // namespace qv
