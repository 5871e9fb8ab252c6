/*
 * Writes requests, replies and failures to two logging categories. Summary lines, headers and
 * request bodies go to the first; reply bodies go to the second, and only while both have debug
 * output enabled. Before anything is written, bodyLoggable() filters bodies by path and
 * headerLoggable() filters headers by name, and request bodies also pass through redactedBody(),
 * which masks passwords.
 */
#include "data/network/request_log.h"

#include "data/network/dio_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv {

// The body category starts at warning level, so its debug output stays off until a logging rule
// such as qv.http.body.debug=true enables it.
Q_LOGGING_CATEGORY(lcHttp, "qv.http")
Q_LOGGING_CATEGORY(lcHttpBody, "qv.http.body", QtWarningMsg)

namespace RequestLog {

namespace {

const QString kMasked = QStringLiteral("***");

// Works on copies and recurses through objects and arrays, so {"user":{"Password":"x"}} becomes
// {"user":{"Password":"***"}}. The value under a matching key is replaced whole, even when it is
// an object or a list.
QJsonValue mask(const QJsonValue &value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key().compare(u"password", Qt::CaseInsensitive) == 0)
                it.value() = kMasked;
            else
                it.value() = mask(it.value());
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            array[i] = mask(array.at(i));
        return array;
    }
    return value;
}

// A filtered header is left out entirely, name included. The result is empty when no header
// remains, and callers then add no line.
QString headerLines(const Headers &headers)
{
    QStringList lines;
    for (const auto &[name, value] : headers) {
        if (headerLoggable(name))
            lines << QStringLiteral("  %1: %2").arg(QString::fromLatin1(name), QString::fromUtf8(value));
    }
    return lines.join(u'\n');
}

// Reduces a path to the form bodyLoggable() compares: "/login/?next=1" loses its query, then its
// trailing slash, and gives "/login". The size check keeps a lone "/" from becoming empty.
QString routeOf(const QString &path)
{
    QString route = path.section(u'?', 0, 0).section(u'#', 0, 0);
    while (route.size() > 1 && route.endsWith(u'/'))
        route.chop(1);
    return route;
}

} // namespace

// Compares the whole route, so "/login?x=1" is held back but "/login/history" is not. A new
// endpoint that carries secrets must be added here.
bool bodyLoggable(const QString &path)
{
    const QString route = routeOf(path);
    return route != u"/login" && route != u"/sync/key";
}

// HTTP header names ignore case, so the name is lowered first and "Set-Cookie" matches too. New
// names in the list must be lower case.
bool headerLoggable(const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    return lower != "auth" && lower != "authorization" && lower != "cookie" && lower != "set-cookie";
}

QString redactedBody(const QByteArray &body)
{
    if (body.isEmpty())
        return QString();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Text that does not parse cannot be masked by key, so only its size is logged.
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("<%1 bytes, not JSON>").arg(body.size());
    // A document holds an object or an array at the top, and mask() keeps that kind, so the same
    // test picks the way back.
    const QJsonValue masked = mask(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()));
    const QJsonDocument out = masked.isObject() ? QJsonDocument(masked.toObject()) : QJsonDocument(masked.toArray());
    return QString::fromUtf8(out.toJson(QJsonDocument::Compact));
}

void request(const QByteArray &method, const QUrl &url, const QString &path, const Headers &headers, const QByteArray &body)
{
    // Returns before the entry is built, so disabled logging costs no parsing or formatting.
    if (!lcHttp().isDebugEnabled())
        return;
    QString entry = QStringLiteral("--> %1 %2").arg(QString::fromLatin1(method), url.toDisplayString());
    const QString lines = headerLines(headers);
    if (!lines.isEmpty())
        entry += u'\n' + lines;
    // The placeholder shows that a body was sent even when its content is held back.
    if (!body.isEmpty())
        entry += bodyLoggable(path) ? u'\n' + QStringLiteral("  body: ") + redactedBody(body)
                                    : QStringLiteral("\n  body: <not logged>");
    // Without noquote() the entry would be printed in quotes with its line breaks escaped.
    qCDebug(lcHttp).noquote() << entry;
}

void response(const QByteArray &method, const QUrl &url, const QString &path, int status, const Headers &headers,
              const QByteArray &body)
{
    if (!lcHttp().isDebugEnabled())
        return;
    QString entry = QStringLiteral("<-- %1 %2 %3 (%4 bytes)")
                        .arg(status)
                        .arg(QString::fromLatin1(method), url.toDisplayString())
                        .arg(body.size());
    const QString lines = headerLines(headers);
    if (!lines.isEmpty())
        entry += u'\n' + lines;
    qCDebug(lcHttp).noquote() << entry;
    // Needs its own check because the guard above covers only the first category. The size in the
    // summary line appears either way.
    if (!body.isEmpty() && bodyLoggable(path) && lcHttpBody().isDebugEnabled())
        qCDebug(lcHttpBody).noquote() << QStringLiteral("<-- body of %1 %2: %3")
                                             .arg(QString::fromLatin1(method), url.toDisplayString(), QString::fromUtf8(body));
}

void failure(const QByteArray &method, const QUrl &url, const QString &path, const DioError &error)
{
    if (!lcHttp().isDebugEnabled())
        return;
    QString entry = QStringLiteral("<-- failed %1 %2: %3: %4")
                        .arg(QString::fromLatin1(method), url.toDisplayString(), DioError::typeName(error.type()),
                             error.description());
    // The status belongs to this type only; for other failures it would be a meaningless number.
    if (error.type() == DioError::Type::badResponse)
        entry += QStringLiteral(" (status %1)").arg(error.statusCode());
    qCDebug(lcHttp).noquote() << entry;
    // Error replies follow the same path filter and category check as in response().
    if (!error.responseBody().isEmpty() && bodyLoggable(path) && lcHttpBody().isDebugEnabled())
        qCDebug(lcHttpBody).noquote() << QStringLiteral("<-- body of failed %1 %2: %3")
                                             .arg(QString::fromLatin1(method), url.toDisplayString(),
                                                  QString::fromUtf8(error.responseBody()));
}

} // namespace RequestLog
} // namespace qv
