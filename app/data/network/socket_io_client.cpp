#include "data/network/socket_io_client.h"

#include "data/network/socket_io_packet.h"

#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>

namespace qv {

using namespace socketio;

SocketIoClient::SocketIoClient(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    m_pingWatch.setSingleShot(true);
    m_reconnectTimer.setSingleShot(true);
    m_connectTimer.setSingleShot(true);
    connect(&m_pingWatch, &QTimer::timeout, this, [this] { lost(u"ping timeout"_qs); });
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { lost(u"connect timeout"_qs); });
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        if (m_wanted && m_state == State::Waiting)
            openTransport();
    });
}

SocketIoClient::~SocketIoClient()
{
    m_handlers.clear();
    m_wanted = false;
    closeTransport();
}

QUrl SocketIoClient::endpoint(const QUrl &origin, const QString &path)
{
    QUrl url;
    const QString scheme = origin.scheme().toLower();
    url.setScheme(scheme == u"https" || scheme == u"wss" ? u"wss"_qs : u"ws"_qs);
    url.setHost(origin.host());
    url.setPort(origin.port());
    QString p = path.isEmpty() ? u"/socket.io/"_qs : path;
    if (!p.startsWith(u'/'))
        p.prepend(u'/');
    url.setPath(p);
    QUrlQuery query;
    query.addQueryItem(u"EIO"_qs, u"4"_qs);
    query.addQueryItem(u"transport"_qs, u"websocket"_qs);
    url.setQuery(query);
    return url;
}

void SocketIoClient::on(const QString &event, Handler handler) { m_handlers[event].append(std::move(handler)); }

void SocketIoClient::off(const QString &event) { m_handlers.remove(event); }

void SocketIoClient::clearHandlers() { m_handlers.clear(); }

void SocketIoClient::connectToServer()
{
    m_wanted = true;
    if (m_state == State::Idle)
        openTransport();
    else if (m_state == State::Waiting) {
        m_reconnectTimer.stop();
        openTransport();
    }
}

void SocketIoClient::disconnectFromServer()
{
    m_wanted = false;
    m_reconnectTimer.stop();
    const bool wasConnected = m_state == State::Connected;
    if (wasConnected)
        send(encodeEngine(EngineType::Message,
                          encodeSocket(SocketPacket{SocketType::Disconnect, u"/"_qs, {}, QJsonValue(QJsonValue::Undefined)})));
    closeTransport();
    m_state = State::Idle;
    m_attempts = 0;
    if (wasConnected) {
        dispatch(u"disconnect"_qs, QJsonArray{u"io client disconnect"_qs});
        Q_EMIT disconnected(u"io client disconnect"_qs);
    }
}

void SocketIoClient::dispose()
{
    m_handlers.clear();
    disconnectFromServer();
}

bool SocketIoClient::emitEvent(const QString &event, const QJsonArray &args)
{
    if (m_state != State::Connected)
        return false;
    send(encodeEngine(EngineType::Message, encodeEvent(event, args)));
    return true;
}

void SocketIoClient::openTransport()
{
    closeTransport();
    m_state = State::Opening;
    m_ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(m_ws, &QWebSocket::textMessageReceived, this, &SocketIoClient::onText);
    connect(m_ws, &QWebSocket::disconnected, this, &SocketIoClient::onTransportClosed);
    // A refused handshake (an HTTP error status in place of the upgrade, from a proxy in front
    // of a platform that is down) leaves the connection open: only the error says so.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(m_ws, &QWebSocket::errorOccurred, this, &SocketIoClient::onTransportError);
#else
    connect(m_ws, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &SocketIoClient::onTransportError);
#endif
    QNetworkRequest request(endpoint(m_options.origin, m_options.path));
    for (const auto &[name, value] : m_options.extraHeaders)
        request.setRawHeader(name, value);
    m_connectTimer.start(m_options.connectTimeoutMs);
    m_ws->open(request);
}

void SocketIoClient::closeTransport()
{
    m_pingWatch.stop();
    m_connectTimer.stop();
    if (!m_ws)
        return;
    QWebSocket *ws = m_ws;
    m_ws = nullptr;
    ws->disconnect(this);
    ws->abort();
    ws->deleteLater();
}

void SocketIoClient::send(const QString &frame)
{
    if (m_ws)
        m_ws->sendTextMessage(frame);
}

void SocketIoClient::armPingWatch()
{
    // The server pings every interval; without one within interval + timeout the link is gone.
    m_pingWatch.start(m_pingIntervalMs + m_pingTimeoutMs);
}

void SocketIoClient::onText(const QString &frame)
{
    const auto packet = parseEngine(frame);
    if (!packet)
        return;
    switch (packet->type) {
    case EngineType::Open: {
        if (m_state != State::Opening)
            return;
        const auto info = parseOpen(packet->data);
        if (!info) {
            lost(u"bad open packet"_qs);
            return;
        }
        m_pingIntervalMs = info->pingIntervalMs;
        m_pingTimeoutMs = info->pingTimeoutMs;
        m_state = State::Connecting;
        armPingWatch();
        send(encodeEngine(EngineType::Message, u"0"_qs));
        return;
    }
    case EngineType::Ping:
        armPingWatch();
        send(encodeEngine(EngineType::Pong, packet->data));
        return;
    case EngineType::Close:
        lost(u"transport close"_qs);
        return;
    case EngineType::Message:
        onSocketPacket(packet->data);
        return;
    case EngineType::Pong:
    case EngineType::Upgrade:
    case EngineType::Noop:
        return;
    }
}

void SocketIoClient::onSocketPacket(const QString &text)
{
    const auto p = parseSocket(text);
    if (!p || p->nsp != u"/")
        return;
    switch (p->type) {
    case SocketType::Connect: {
        if (m_state != State::Connecting)
            return;
        m_connectTimer.stop();
        m_sid = p->payload.toObject().value(u"sid"_qs).toString();
        m_state = State::Connected;
        m_attempts = 0;
        dispatch(u"connect"_qs, {});
        Q_EMIT connected();
        return;
    }
    case SocketType::Disconnect:
        lost(u"io server disconnect"_qs);
        return;
    case SocketType::ConnectError: {
        const QJsonValue v = p->payload;
        const QString message = v.isObject() ? v.toObject().value(u"message"_qs).toString() : v.toString();
        dispatch(u"connect_error"_qs, QJsonArray{message});
        Q_EMIT connectError(message);
        lost(u"connect error"_qs);
        return;
    }
    case SocketType::Event: {
        if (m_state != State::Connected)
            return;
        QJsonArray args = p->payload.toArray();
        const QString name = args.at(0).toString();
        args.removeFirst();
        // Acknowledgements are not asked for by this application's events; none is sent.
        dispatch(name, args);
        return;
    }
    case SocketType::Ack:
    case SocketType::BinaryEvent:
    case SocketType::BinaryAck:
        return;
    }
}

void SocketIoClient::onTransportClosed()
{
    if (m_state == State::Opening && m_ws) {
        if (m_ws->error() == QAbstractSocket::UnknownSocketError) {
            // A secure socket tells why it closed only just after closing: hear the reason first.
            const QPointer<QWebSocket> ws = m_ws;
            QTimer::singleShot(0, this, [this, ws] {
                if (ws && ws == m_ws && m_state == State::Opening)
                    openFailed(ws->errorString());
            });
            return;
        }
        openFailed(m_ws->errorString());
        return;
    }
    lost(u"transport close"_qs);
}

void SocketIoClient::onTransportError()
{
    // While connected, the close that follows the error says the connection is gone.
    if (m_state == State::Opening && m_ws)
        openFailed(m_ws->errorString());
}

void SocketIoClient::openFailed(const QString &why)
{
    const QPointer<SocketIoClient> alive(this);
    const QWebSocket *failed = m_ws;
    dispatch(u"connect_error"_qs, QJsonArray{why});
    if (alive)
        Q_EMIT connectError(why);
    // Unless a handler already closed the client or opened a new transport.
    if (alive && m_ws == failed && m_state == State::Opening)
        lost(u"transport close"_qs);
}

void SocketIoClient::lost(const QString &reason)
{
    const bool wasConnected = m_state == State::Connected;
    closeTransport();
    m_state = State::Idle;
    if (wasConnected) {
        dispatch(u"disconnect"_qs, QJsonArray{reason});
        Q_EMIT disconnected(reason);
    }
    if (m_wanted && m_options.reconnection)
        scheduleReconnect();
}

void SocketIoClient::scheduleReconnect()
{
    // 1 s, 2 s, 4 s, ... up to the maximum; the count starts over after a connection.
    const int shift = qMin(m_attempts, 16);
    const qint64 delay = qMin<qint64>(qint64(m_options.reconnectionDelayMs) << shift, m_options.reconnectionDelayMaxMs);
    ++m_attempts;
    m_state = State::Waiting;
    m_reconnectTimer.start(int(qMax<qint64>(0, delay)));
}

void SocketIoClient::dispatch(const QString &event, const QJsonArray &args)
{
    const auto it = m_handlers.constFind(event);
    if (it == m_handlers.constEnd())
        return;
    // Copy: a handler may add or drop handlers, or dispose of the client.
    const QList<Handler> handlers = *it;
    QPointer<SocketIoClient> alive(this);
    for (const Handler &h : handlers) {
        if (!alive)
            return;
        h(args);
    }
}

} // namespace qv
