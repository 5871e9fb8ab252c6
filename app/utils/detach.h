#pragma once

#include <QCoroTask>

namespace qv {

// Starts a task without waiting for it: the coroutine runs on to completion by itself.
template<typename T>
void detach(QCoro::Task<T> &&task)
{
    QCoro::Task<T> dropped = std::move(task);
    (void)dropped;
}

} // namespace qv
