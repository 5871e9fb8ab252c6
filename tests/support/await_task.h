#pragma once

#include "support/wait_for.h"

namespace qv {

// Runs a task to its end in a nested event loop and gives its result, or rethrows its
// exception (the same as test::waitFor; QCoro::waitFor never returns when the task throws).
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    return test::waitFor(std::move(task));
}

} // namespace qv
