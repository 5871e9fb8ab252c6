#pragma once

#include "rendering/zebra_zpl_dispatcher.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

namespace qv {

// Collects a reply until the peer is idle for `idleMs`, closes, the whole read passes
// `totalMs` or `maxBytes` arrived; then emits finished once.
class HostInfoCollector : public QObject
{
    Q_OBJECT
public:
    HostInfoCollector(QTcpSocket *socket, const ZebraZplDispatcher::HostInfoLimits &l) : m_socket(socket), m_max(l.maxBytes)
    {
        m_idle.setSingleShot(true);
        m_idle.setInterval(l.idleMs);
        m_total.setSingleShot(true);
        m_total.setInterval(l.totalMs);
        connect(&m_idle, &QTimer::timeout, this, &HostInfoCollector::finish);
        connect(&m_total, &QTimer::timeout, this, &HostInfoCollector::finish);
        connect(socket, &QTcpSocket::readyRead, this, &HostInfoCollector::take);
        connect(socket, &QTcpSocket::disconnected, this, &HostInfoCollector::finish);
        connect(socket, &QTcpSocket::errorOccurred, this, &HostInfoCollector::finish);
    }
    void start()
    {
        m_idle.start();
        m_total.start();
        take();
    }
    QByteArray data() const { return m_data; }
    bool isDone() const { return m_done; }

Q_SIGNALS:
    void finished();

private:
    void take()
    {
        if (m_done)
            return;
        const QByteArray chunk = m_socket->read(m_max - m_data.size());
        if (!chunk.isEmpty()) {
            m_data += chunk;
            m_idle.start();
        }
        if (m_data.size() >= m_max)
            finish();
    }
    void finish()
    {
        if (m_done)
            return;
        if (m_socket->state() == QAbstractSocket::ConnectedState || m_socket->bytesAvailable() > 0) {
            if (m_data.size() < m_max)
                m_data += m_socket->read(m_max - m_data.size());
        }
        m_done = true;
        m_idle.stop();
        m_total.stop();
        QTimer::singleShot(0, this, &HostInfoCollector::finished);
    }

    QTcpSocket *m_socket;
    qsizetype m_max;
    QTimer m_idle;
    QTimer m_total;
    QByteArray m_data;
    bool m_done = false;
};

} // namespace qv
