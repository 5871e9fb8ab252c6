/*
 * Thin layer that sends platform calls through the DioClient, which it does not own and which must
 * outlive it and its running tasks.
 */
#include "data/network/quorvel_api.h"

#include "data/network/dio_client.h"

#include <QJsonDocument>

namespace qv {

QuorvelApi::QuorvelApi(DioClient *client) : m_client(client) {}

QCoro::Task<QString> QuorvelApi::loadGetData(QString path) { co_return co_await m_client->get(std::move(path)); }

QCoro::Task<QString> QuorvelApi::loadPostData(QString path, QJsonObject body)
{
    // Encoded before the first suspension; the client takes the bytes by value.
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    co_return co_await m_client->post(std::move(path), json);
}

QCoro::Task<QString> QuorvelApi::loadDeleteData(QString path) { co_return co_await m_client->del(std::move(path)); }

} // namespace qv
