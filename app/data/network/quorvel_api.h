#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace qv {

class DioClient;

// GET, POST and DELETE of a platform path (relative to the API base address, a query allowed,
// e.g. "/user/notifications/recent?limit=50"). Each gives the reply body text of a 2xx reply,
// unparsed, and lets every transport failure through unchanged as DioError (connection
// failures, time-outs, and a status outside 200-299 with its status code and body).
class QuorvelApi
{
public:
    explicit QuorvelApi(DioClient *client);

    QCoro::Task<QString> loadGetData(QString path);
    // POSTs body encoded as compact JSON.
    QCoro::Task<QString> loadPostData(QString path, QJsonObject body);
    QCoro::Task<QString> loadDeleteData(QString path);

    DioClient *client() const { return m_client; }

private:
    DioClient *m_client;
};

} // namespace qv
