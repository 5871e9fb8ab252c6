#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QString>
#include <QUrl>

namespace qv {

class DioError;

// The platform client's request log, written to the debug log (category "qv.http").
//
// It never shows the "auth" or "Authorization" header, the value of any "password" key of a
// request body, or the request and reply bodies of "/login" and "/sync/key". Reply bodies carry
// customers' personal data (names, tax numbers, phones), so they are written only when the
// category "qv.http.body" is switched on for debugging, e.g.
//   QT_LOGGING_RULES="qv.http.body.debug=true"
Q_DECLARE_LOGGING_CATEGORY(lcHttp)
Q_DECLARE_LOGGING_CATEGORY(lcHttpBody)

namespace RequestLog {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// Whether the bodies of requests to path (relative to the API base, query allowed) may be logged.
bool bodyLoggable(const QString &path);
// Whether a header may appear in the log.
bool headerLoggable(const QByteArray &name);
// The request body as it may be logged: JSON with every "password" value masked, or a short
// placeholder when the body is not JSON.
QString redactedBody(const QByteArray &body);

void request(const QByteArray &method, const QUrl &url, const QString &path, const Headers &headers, const QByteArray &body);
void response(const QByteArray &method, const QUrl &url, const QString &path, int status, const Headers &headers,
              const QByteArray &body);
void failure(const QByteArray &method, const QUrl &url, const QString &path, const DioError &error);

} // namespace RequestLog
} // namespace qv
