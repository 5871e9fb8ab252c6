#include "data/network/socket_io_packet.h"

#include <QJsonDocument>

namespace qv::socketio {

namespace {
std::optional<QJsonValue> parseJsonValue(const QString &text)
{
    // QJsonDocument only takes arrays and objects at the top; wrap to read any value.
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text.toUtf8() + "]", &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

QString jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}
} // namespace

std::optional<EnginePacket> parseEngine(const QString &frame)
{
    if (frame.isEmpty())
        return std::nullopt;
    const int t = frame.at(0).unicode() - '0';
    if (t < 0 || t > 6)
        return std::nullopt;
    return EnginePacket{EngineType(t), frame.mid(1)};
}

QString encodeEngine(EngineType type, const QString &data) { return QString::number(int(type)) + data; }

std::optional<OpenInfo> parseOpen(const QString &data)
{
    const auto value = parseJsonValue(data);
    if (!value || !value->isObject())
        return std::nullopt;
    const QJsonObject o = value->toObject();
    if (!o.value(u"sid"_qs).isString())
        return std::nullopt;
    OpenInfo info;
    info.sid = o.value(u"sid"_qs).toString();
    const double interval = o.value(u"pingInterval"_qs).toDouble(25000);
    const double timeout = o.value(u"pingTimeout"_qs).toDouble(20000);
    // Keep the timers within what QTimer takes, whatever the server announces.
    info.pingIntervalMs = int(qBound(1.0, interval, 3600000.0));
    info.pingTimeoutMs = int(qBound(1.0, timeout, 3600000.0));
    return info;
}

std::optional<SocketPacket> parseSocket(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const int t = text.at(0).unicode() - '0';
    if (t < 0 || t > 6)
        return std::nullopt;
    SocketPacket p;
    p.type = SocketType(t);
    qsizetype i = 1;
    if (p.type == SocketType::BinaryEvent || p.type == SocketType::BinaryAck) {
        // "<n>-": number of binary attachments, which this client does not take.
        const qsizetype dash = text.indexOf(u'-', i);
        if (dash < 0)
            return std::nullopt;
        i = dash + 1;
    }
    if (i < text.size() && text.at(i) == u'/') {
        const qsizetype comma = text.indexOf(u',', i);
        if (comma < 0) {
            p.nsp = text.mid(i);
            i = text.size();
        } else {
            p.nsp = text.mid(i, comma - i);
            i = comma + 1;
        }
    }
    const qsizetype idStart = i;
    while (i < text.size() && text.at(i).isDigit() && i - idStart < 18)
        ++i;
    if (i > idStart)
        p.ackId = text.mid(idStart, i - idStart).toLongLong();
    if (i < text.size()) {
        const auto payload = parseJsonValue(text.mid(i));
        if (!payload)
            return std::nullopt;
        p.payload = *payload;
    } else {
        p.payload = QJsonValue(QJsonValue::Undefined);
    }
    // Events and acknowledgements carry an array; connect packets an object or nothing.
    if ((p.type == SocketType::Event || p.type == SocketType::Ack) && !p.payload.isArray())
        return std::nullopt;
    if (p.type == SocketType::Event && p.payload.toArray().isEmpty())
        return std::nullopt;
    if (p.type == SocketType::Event && !p.payload.toArray().at(0).isString())
        return std::nullopt;
    return p;
}

QString encodeSocket(const SocketPacket &packet)
{
    QString out = QString::number(int(packet.type));
    if (!packet.nsp.isEmpty() && packet.nsp != u"/")
        out += packet.nsp + u',';
    if (packet.ackId)
        out += QString::number(*packet.ackId);
    if (!packet.payload.isUndefined())
        out += jsonText(packet.payload);
    return out;
}

QString encodeEvent(const QString &event, const QJsonArray &args, std::optional<qint64> ackId)
{
    QJsonArray all{event};
    for (const QJsonValue &a : args)
        all.append(a);
    SocketPacket p;
    p.type = SocketType::Event;
    p.ackId = ackId;
    p.payload = all;
    return encodeSocket(p);
}

std::optional<QJsonObject> objectPayload(const QJsonValue &value)
{
    if (value.isObject())
        return value.toObject();
    if (value.isString()) {
        const auto decoded = parseJsonValue(value.toString());
        if (decoded && decoded->isObject())
            return decoded->toObject();
    }
    return std::nullopt;
}

} // namespace qv::socketio
