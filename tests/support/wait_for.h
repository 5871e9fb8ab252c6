#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace qv::test {

// Runs the task to completion in a nested event loop and gives its result, rethrowing its
// failure here. (QCoro::waitFor lets a failure escape through the event loop, which leaves
// the loop broken for the rest of the test; use this one for tasks that can fail.)
template<typename T>
T waitFor(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    using Slot = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;
    Slot result{};
    auto runner = [](QCoro::Task<T> t, QEventLoop &l, bool &d, std::exception_ptr &e, Slot &r) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(t);
            else
                r = co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
        l.quit();
    };
    auto running = runner(std::move(task), loop, done, error, result);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace qv::test
