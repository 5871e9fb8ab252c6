#pragma once

#include <QFuture>
#include <QPromise>
#include <QCoroFuture>
#include <QCoroTask>

#include <memory>
#include <optional>

namespace qv {

// A mutual-exclusion lock for coroutines on the event loop: lock() completes once every
// earlier holder has released its Guard, in the order the calls were made.
class AsyncMutex
{
public:
    class Guard
    {
    public:
        Guard() = default;
        explicit Guard(std::shared_ptr<QPromise<void>> p) : m_promise(std::move(p)) {}
        Guard(Guard &&) noexcept = default;
        Guard &operator=(Guard &&other) noexcept
        {
            release();
            m_promise = std::move(other.m_promise);
            return *this;
        }
        ~Guard() { release(); }
        void release()
        {
            if (m_promise) {
                m_promise->finish();
                m_promise.reset();
            }
        }

    private:
        std::shared_ptr<QPromise<void>> m_promise;
    };

    QCoro::Task<Guard> lock()
    {
        std::optional<QFuture<void>> previous = m_tail;
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        m_tail = promise->future();
        if (previous && !previous->isFinished())
            co_await *previous;
        co_return Guard(promise);
    }

    bool isLocked() const { return m_tail && !m_tail->isFinished(); }

private:
    std::optional<QFuture<void>> m_tail;
};

} // namespace qv
