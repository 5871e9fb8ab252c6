/*
 * Acts as a loopback printer that records what each connection sends and can answer a host query
 * in several ways. Each socket gathers bytes until the peer stops sending or disconnects, then its
 * buffer becomes one job. Set the reply mode before the query arrives, since it is read at that
 * moment.
 */
#include "support/capture_listener.h"

#include <QPointer>
#include <QTcpSocket>

namespace qv::test {

CaptureListener::CaptureListener(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CaptureListener::onNewConnection);
}

// Port 0 lets the system choose a free port, so uri() is useful only after this succeeds.
bool CaptureListener::listen() { return m_server.listen(QHostAddress::LocalHost, 0); }

QString CaptureListener::uri() const { return QStringLiteral("socket://127.0.0.1:%1").arg(port()); }

void CaptureListener::setHostInfo(HostInfoMode mode, QByteArray reply, int tickMs)
{
    m_mode = mode;
    m_reply = reply;
    m_tickMs = tickMs;
}

void CaptureListener::closeAll()
{
    // Finds the sockets because onNewConnection() makes them children of this object.
    for (QTcpSocket *s : findChildren<QTcpSocket *>())
        s->abort();
}

void CaptureListener::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        ++m_connections;
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
            buffer->append(socket->readAll());
            // Searching the whole buffer finds a query split over two reads; the flag limits each
            // connection to one answer.
            if (!*answered && buffer->contains("^HH")) {
                *answered = true;
                answerHostInfo(socket);
            }
        });
        auto finish = [this, socket, buffer] {
            if (socket->property("qvDone").toBool())
                return;
            // Set before close(), which can emit disconnected and enter this lambda again;
            // otherwise one job could be recorded twice.
            socket->setProperty("qvDone", true);
            buffer->append(socket->readAll());
            m_jobs.append(*buffer);
            Q_EMIT jobReceived(*buffer);
            socket->close();
            socket->deleteLater();
        };
        connect(socket, &QTcpSocket::readChannelFinished, this, finish);
        connect(socket, &QTcpSocket::disconnected, this, finish);
    }
}

void CaptureListener::answerHostInfo(QTcpSocket *socket)
{
    switch (m_mode) {
    case HostInfoMode::Silent:
        return;
    case HostInfoMode::Reply:
        socket->write(m_reply);
        socket->disconnectFromHost();
        return;
    case HostInfoMode::ReplyKeepOpen:
        socket->write(m_reply);
        return;
    case HostInfoMode::Slow:
    case HostInfoMode::Endless: {
        // Owned by the socket, so the ticking ends with it.
        auto *timer = new QTimer(socket);
        const bool endless = m_mode == HostInfoMode::Endless;
        timer->setInterval(endless ? 0 : m_tickMs);
        auto pos = std::make_shared<qsizetype>(0);
        QPointer<QTcpSocket> guard(socket);
        connect(timer, &QTimer::timeout, socket, [this, guard, pos, endless] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState)
                return;
            if (endless) {
                // Refilling only below 256 KiB keeps the unsent queue under 272 KiB when the peer
                // does not read.
                if (guard->bytesToWrite() < 256 * 1024)
                    guard->write(QByteArray(16 * 1024, 'A'));
                return;
            }
            // Past the reply's end it keeps sending "x": "ab" gives a, b, x, x until the
            // connection closes.
            const char c = *pos < m_reply.size() ? m_reply.at(*pos) : 'x';
            ++*pos;
            guard->write(&c, 1);
        });
        timer->start();
        return;
    }
    }
}

} // namespace qv::test
