#include "rendering/tcp_connect.h"

#include "utils/completion.h"

#include <QAbstractSocket>
#include <QTimer>

namespace qv {

QCoro::Task<TcpConnect> connectTcp(QAbstractSocket &socket, QString host, quint16 port, std::chrono::milliseconds limit)
{
    // Waiting for `connected` alone would notice a refusal only at the limit: the failure is
    // one of the outcomes waited for. Queued, so the caller may drop the socket once resumed.
    Completion settled;
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    QObject::connect(&socket, &QAbstractSocket::connected, &settled, &Completion::complete, Qt::QueuedConnection);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &settled, &Completion::complete, Qt::QueuedConnection);
    QObject::connect(&limitTimer, &QTimer::timeout, &settled, &Completion::complete);
    limitTimer.start(limit);
    socket.connectToHost(host, port);
    co_await settled.wait();
    QObject::disconnect(&socket, nullptr, &settled, nullptr);
    if (socket.state() == QAbstractSocket::ConnectedState)
        co_return TcpConnect::connected;
    if (socket.error() != QAbstractSocket::UnknownSocketError)
        co_return TcpConnect::failed;
    socket.abort();
    co_return TcpConnect::timedOut;
}

} // namespace qv
