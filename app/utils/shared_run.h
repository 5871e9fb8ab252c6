#pragma once

#include "utils/completion.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace qv {

// A run that later callers join instead of starting a second one: while a run is in
// progress, join() awaits its completion (result or failure) instead of calling start again.
template<typename T>
class SharedRun
{
    struct Empty
    {};
    using Value = std::conditional_t<std::is_void_v<T>, Empty, T>;

    struct State
    {
        Completion completion;
        std::optional<Value> value;
        std::exception_ptr error;
    };

public:
    bool running() const { return m_state && !m_state->completion.isDone(); }

    QCoro::Task<T> join(std::function<QCoro::Task<T>()> start)
    {
        if (!running()) {
            m_state = std::make_shared<State>();
            drive(std::move(start), m_state);
        }
        std::shared_ptr<State> state = m_state;
        co_await state->completion.wait();
        if (state->error)
            std::rethrow_exception(state->error);
        // A copy for each joiner: QCoro's promise moves from a non-const lvalue that is
        // co_returned, which would leave the later joiners an emptied value.
        if constexpr (!std::is_void_v<T>)
            co_return T(*state->value);
    }

private:
    static QCoro::Task<void> drive(std::function<QCoro::Task<T>()> start, std::shared_ptr<State> state)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await start();
                state->value = Empty{};
            } else {
                state->value = co_await start();
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->completion.complete();
    }

    std::shared_ptr<State> m_state;
};

} // namespace qv
