/*
 * Sends the named platform calls as POST requests through one shared path, apiCall, which hands
 * back the reply text untouched. A DioError is turned into a DioExceptions there, on the calling
 * thread for a small body and on a worker for a large one.
 */
#include "data/repository/quorvel_repository.h"

#include "data/network/dio_error.h"
#include "data/network/dio_exceptions.h"
#include "data/network/quorvel_api.h"
#include "utils/off_thread.h"

#include <optional>

namespace qv {

// The pointer is kept, not owned, so the api has to outlive the repository.
QuorvelRepository::QuorvelRepository(QuorvelApi *api) : m_api(api) {}

QCoro::Task<QString> QuorvelRepository::loginRequested(QJsonObject body)
{
    co_return co_await apiCall(QStringLiteral("/login"), std::move(body));
}

QCoro::Task<QString> QuorvelRepository::labelQueueListRequested(QJsonObject body)
{
    co_return co_await apiCall(QStringLiteral("/label/queue-list"), std::move(body));
}

QCoro::Task<QString> QuorvelRepository::labelUpdateStatusRequested(QJsonObject body)
{
    co_return co_await apiCall(QStringLiteral("/label/update-status"), std::move(body));
}

QCoro::Task<QString> QuorvelRepository::apiCall(QString path, QJsonObject body)
{
    // The error is copied out of the handler because C++ does not allow co_await inside a catch
    // block.
    std::optional<DioError> failure;
    try {
        co_return co_await m_api->loadPostData(std::move(path), std::move(body));
    } catch (const DioError &error) {
        failure = error;
    }
    // A large refusal is read on a worker: megabytes of JSON would hold the window.
    constexpr qsizetype kReadHereBytes = 64 * 1024;
    // A body of exactly 65536 bytes is still read here; one byte more goes to the worker.
    if (failure->responseBody().size() <= kReadHereBytes)
        throw DioExceptions::fromDioError(*failure);
    // A named task: temporaries inside a co_await expression are not destroyed reliably.
    QCoro::Task<DioExceptions> reading = offThread(
        std::function<DioExceptions()>([error = *failure] { return DioExceptions::fromDioError(error); }));
    const DioExceptions read = co_await std::move(reading);
    throw read;
}

} // namespace qv
