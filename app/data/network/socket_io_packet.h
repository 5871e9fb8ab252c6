#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Engine.IO 4 and Socket.IO 5 text framing, as carried in WebSocket text frames.
namespace qv::socketio {

enum class EngineType { Open = 0, Close = 1, Ping = 2, Pong = 3, Message = 4, Upgrade = 5, Noop = 6 };

struct EnginePacket
{
    EngineType type = EngineType::Noop;
    QString data;
};

// Nothing for an empty frame or an unknown packet type.
std::optional<EnginePacket> parseEngine(const QString &frame);
QString encodeEngine(EngineType type, const QString &data = QString());

// The Engine.IO open packet's parameters.
struct OpenInfo
{
    QString sid;
    int pingIntervalMs = 25000;
    int pingTimeoutMs = 20000;
};
// Nothing when the data is not the JSON object with a text "sid".
std::optional<OpenInfo> parseOpen(const QString &data);

enum class SocketType { Connect = 0, Disconnect = 1, Event = 2, Ack = 3, ConnectError = 4, BinaryEvent = 5, BinaryAck = 6 };

struct SocketPacket
{
    SocketType type = SocketType::Event;
    QString nsp = QStringLiteral("/");
    std::optional<qint64> ackId;
    QJsonValue payload; // undefined when the packet has none
};

// Nothing when the text is not a well-formed Socket.IO packet.
std::optional<SocketPacket> parseSocket(const QString &text);
QString encodeSocket(const SocketPacket &packet);

// "42[...]"-style event of the default namespace: the name followed by the arguments.
QString encodeEvent(const QString &event, const QJsonArray &args, std::optional<qint64> ackId = {});

// An event argument as an object: an object as it is, a text decoded as a JSON object.
std::optional<QJsonObject> objectPayload(const QJsonValue &value);

} // namespace qv::socketio
