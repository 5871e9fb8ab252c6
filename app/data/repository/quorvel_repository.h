#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace qv {

class QuorvelApi;

// The named platform calls of the sign-in screen, the print queue and the templates screen.
// Each POSTs its body and gives the reply body text (the envelope's "status" is not looked at).
// A transport failure is thrown as DioExceptions carrying its one user-facing text ("No
// Internet", "Unauthorized", the platform's "message", ...); any other failure passes through.
class QuorvelRepository
{
public:
    explicit QuorvelRepository(QuorvelApi *api);

    QCoro::Task<QString> loginRequested(QJsonObject body);             // POST "/login"
    QCoro::Task<QString> labelQueueListRequested(QJsonObject body);    // POST "/label/queue-list"
    QCoro::Task<QString> labelUpdateStatusRequested(QJsonObject body); // POST "/label/update-status"
    // POST to any path ("/label/queue-clear", "/templates/list", "/templates/set-default").
    QCoro::Task<QString> apiCall(QString path, QJsonObject body);

    QuorvelApi *api() const { return m_api; }

private:
    QuorvelApi *m_api;
};

} // namespace qv
