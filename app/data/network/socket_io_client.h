#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QWebSocket;

namespace qv {

// A small Socket.IO 5 client (Engine.IO 4) over the WebSocket transport only, for the default
// namespace. It connects to "<origin><path>?EIO=4&transport=websocket", sends the extra
// headers on the WebSocket handshake, answers the server's pings and, once the connection is
// lost without being asked to (closed transport, missed pings, a server-side disconnect or a
// refused connect), connects again with an exponential back-off. Everything runs on the
// thread that owns it.
//
// Handlers are registered per event name; besides the server's events, "connect" (after each
// namespace connection, reconnections included), "disconnect" (argument: the reason) and
// "connect_error" (argument: the error text) are delivered the same way.
class SocketIoClient : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QUrl origin; // scheme, host and port of the platform
        QString path = QStringLiteral("/socket.io/");
        QList<QPair<QByteArray, QByteArray>> extraHeaders; // sent with the handshake request
        bool reconnection = true;
        int reconnectionDelayMs = 1000; // first retry; doubles per failed attempt
        int reconnectionDelayMaxMs = 5000;
        int connectTimeoutMs = 20000; // handshake (open + namespace connect) limit
    };

    using Handler = std::function<void(const QJsonArray &args)>;

    explicit SocketIoClient(Options options, QObject *parent = nullptr);
    ~SocketIoClient() override;

    // The WebSocket address used for the handshake.
    static QUrl endpoint(const QUrl &origin, const QString &path);

    void on(const QString &event, Handler handler);
    void off(const QString &event);
    void clearHandlers();

    // Starts connecting (does nothing while connected or connecting).
    void connectToServer();
    // Closes the connection on purpose: no reconnection follows.
    void disconnectFromServer();
    // Disconnects and drops every handler.
    void dispose();

    // Sends an event when connected; false (nothing sent) otherwise.
    bool emitEvent(const QString &event, const QJsonArray &args = {});

    bool isConnected() const { return m_state == State::Connected; }
    QString sid() const { return m_sid; }
    int reconnectAttempts() const { return m_attempts; }

Q_SIGNALS:
    void connected();
    void disconnected(const QString &reason);
    void connectError(const QString &message);

private:
    enum class State { Idle, Opening, Connecting, Connected, Waiting };

    void openTransport();
    void onText(const QString &frame);
    void onSocketPacket(const QString &text);
    void onTransportClosed();
    void onTransportError();
    void openFailed(const QString &why);
    void lost(const QString &reason);
    void scheduleReconnect();
    void armPingWatch();
    void closeTransport();
    void send(const QString &frame);
    void dispatch(const QString &event, const QJsonArray &args);

    Options m_options;
    QWebSocket *m_ws = nullptr;
    State m_state = State::Idle;
    bool m_wanted = false; // the owner wants a connection
    QString m_sid;
    int m_pingIntervalMs = 25000;
    int m_pingTimeoutMs = 20000;
    int m_attempts = 0;
    QTimer m_pingWatch;
    QTimer m_reconnectTimer;
    QTimer m_connectTimer;
    QHash<QString, QList<Handler>> m_handlers;
};

} // namespace qv
