#include "data/repository/quorvel_repository.h"

#include "data/network/dio_error.h"
#include "data/network/dio_exceptions.h"
#include "data/network/quorvel_api.h"

namespace qv {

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
    try {
        co_return co_await m_api->loadPostData(std::move(path), std::move(body));
    } catch (const DioError &error) {
        throw DioExceptions::fromDioError(error);
    }
}

} // namespace qv
