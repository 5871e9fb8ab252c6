#pragma once

#include "utils/completion.h"

#include <QCoroTask>

#include <memory>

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
        explicit Guard(std::shared_ptr<Completion> c) : m_released(std::move(c)) {}
        Guard(Guard &&) noexcept = default;
        Guard &operator=(Guard &&other) noexcept
        {
            release();
            m_released = std::move(other.m_released);
            return *this;
        }
        ~Guard() { release(); }
        void release()
        {
            if (m_released) {
                m_released->complete();
                m_released.reset();
            }
        }

    private:
        std::shared_ptr<Completion> m_released;
    };

    QCoro::Task<Guard> lock()
    {
        std::shared_ptr<Completion> previous = m_tail;
        auto mine = std::make_shared<Completion>();
        m_tail = mine;
        if (previous)
            co_await previous->wait();
        co_return Guard(mine);
    }

    bool isLocked() const { return m_tail && !m_tail->isDone(); }

private:
    std::shared_ptr<Completion> m_tail;
};

} // namespace qv
