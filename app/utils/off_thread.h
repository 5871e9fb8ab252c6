#pragma once

#include "utils/work_pools.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace qv {

namespace detail {

template<typename R>
struct OffThreadState
{
    std::function<R()> work;
    std::optional<R> value;
    std::exception_ptr error;
};

template<typename R>
QCoro::Task<R> finishOffThread(std::shared_ptr<OffThreadState<R>> state, QFuture<void> done)
{
    co_await done;
    if (state->error)
        std::rethrow_exception(state->error);
    // Dropped before a worker took it: the pools are ending.
    if (!state->value)
        throw std::runtime_error("the work was cancelled: the application is ending");
    co_return std::move(*state->value);
}

} // namespace detail

// Runs work on a thread of one of the application's pools, so slow work (key derivation,
// file scans, renders) never holds the event loop; the awaiting coroutine resumes on its own
// thread with the result, or with the exception work threw (work dropped unstarted because
// the pools are ending fails with std::runtime_error). work must not touch objects of the
// calling thread that are in use meanwhile. Not a coroutine itself: work lives in shared state.
template<typename R>
QCoro::Task<R> offThread(WorkPool pool, std::function<R()> work)
{
    auto state = std::make_shared<detail::OffThreadState<R>>();
    state->work = std::move(work);
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    WorkPools::pool(pool)->start([state, promise] {
        try {
            state->value.emplace(state->work());
        } catch (...) {
            state->error = std::current_exception();
        }
        state->work = nullptr; // whatever it captured goes here, on the worker
        promise->finish();
    });
    return detail::finishOffThread<R>(state, done);
}

// Data work: synchronisation pages, counts, index builds, exports, photos, files.
template<typename R>
QCoro::Task<R> offThread(std::function<R()> work)
{
    return offThread<R>(WorkPool::data, std::move(work));
}

} // namespace qv
