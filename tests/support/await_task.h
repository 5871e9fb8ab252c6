#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace qv::test {

// Runs a task to its end in a nested event loop and gives its result, rethrowing what it
// threw (QCoro::waitFor of this QCoro release waits forever on a task that throws).
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::exception_ptr error;
    std::optional<T> result;
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = runner();
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

} // namespace qv::test
