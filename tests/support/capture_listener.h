#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

namespace qv::test {

// A TCP peer on 127.0.0.1 that keeps the bytes of every connection as one job (a connection's
// job is complete when the peer closes its side). It stands in for a printer behind a spooler
// queue (socket://127.0.0.1:PORT) and for a Zebra on the network: a connection whose bytes
// contain "^HH" is answered according to the host-information mode.
class CaptureListener : public QObject
{
    Q_OBJECT
public:
    enum class HostInfoMode {
        Reply,         // the reply at once, then the connection is closed
        ReplyKeepOpen, // the reply at once, the connection stays open
        Slow,          // the reply one byte per timer tick, then more bytes forever
        Endless,       // bytes as fast as the socket takes them, forever
        Silent,        // nothing
    };

    explicit CaptureListener(QObject *parent = nullptr);
    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    QString uri() const;

    void setHostInfo(HostInfoMode mode, QByteArray reply = {}, int tickMs = 20);

    QList<QByteArray> jobs() const { return m_jobs; }
    int connections() const { return m_connections; }
    void closeAll();

Q_SIGNALS:
    void jobReceived(const QByteArray &bytes);

private:
    void onNewConnection();
    void answerHostInfo(QTcpSocket *socket);

    QTcpServer m_server;
    QList<QByteArray> m_jobs;
    int m_connections = 0;
    HostInfoMode m_mode = HostInfoMode::Silent;
    QByteArray m_reply;
    int m_tickMs = 20;
};

} // namespace qv::test
