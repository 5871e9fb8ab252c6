#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>

#include <memory>

class QNetworkAccessManager;

namespace qv {

// Starts the sample platform (tests/support/platform/server.js, a Node program with the real
// socket.io server) on a free loopback port for one test and stops it when destroyed.
//
//   SamplePlatform platform;
//   QVERIFY2(platform.start(), qPrintable(platform.errorString()));
//   platform.exportEnvironment();          // QV_API_BASE_URL etc. now point at it
//   platform.failNext("/api/v1/login", 502, SamplePlatform::Body::html);
//   ... exercise the app ...
//   QJsonArray seen = platform.requests("/api/v1/login");
//
// Control calls block (with a nested event loop, 10 s at most) and return the control API's
// JSON answer; they never touch the request log that requests() reads.
class SamplePlatform
{
public:
    struct Options
    {
        int seed = 1;
        int parts = 450;
        int vehicles = 60;
        quint16 port = 0; // 0: a free one
    };
    // Kind of body a failNext() reply carries; drop closes the connection without a reply.
    enum class Body { json, text, html, empty, drop };

    SamplePlatform();
    explicit SamplePlatform(Options options);
    ~SamplePlatform();
    SamplePlatform(const SamplePlatform &) = delete;
    SamplePlatform &operator=(const SamplePlatform &) = delete;

    // Starts node and waits until the platform answers, as long as the test program's own limit
    // allows (support/time_limit.h). False with errorString() when node or the npm modules are
    // missing, or it ends or does not come up in that time.
    bool start();
    void stop();
    // Stops it (when running) and starts it again on the port it last had (the seeded data afresh, the same tokens):
    // a platform that was down and came back.
    bool restart();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    QString baseUrl() const;    // "http://127.0.0.1:PORT" (web app, update host, socket.io)
    QString apiBaseUrl() const; // baseUrl() + "/api/v1"
    // Sets QV_API_BASE_URL, QV_WEB_BASE_URL and QV_UPDATE_BASE_URL for this process.
    void exportEnvironment() const;

    // The seeded login accounts: objects with "email", "password", "state" ("ok", "blocked",
    // "no_desktop", "unverified"), "id" and "access_token".
    QJsonArray accounts();
    // The first account that may sign in (user id 42) and its access token.
    QJsonObject operatorAccount();
    QString operatorToken();

    // Any control route, e.g. control("POST", "/queue", {{"kind", "zpl"}}).
    QJsonValue control(const QByteArray &method, const QString &path, const QJsonObject &body = {});

    // Queues a label of a kind ("pdf", "zpl", "brother_raster", "relative", "vehicle",
    // "legacy_b1", "legacy_b2", "legacy_zebra") and emits "print_label_queue_added".
    // extra may hold "sid", "printer_json", "overrides", "as_text", "emit", "company" ("8": the
    // second company's queue, whose sockets alone hear the event). Answers
    // {"label": ..., "event": ...}.
    QJsonObject queueLabel(const QString &kind = QStringLiteral("pdf"), QJsonObject extra = {});
    // Adds a notification and emits "notification:new" (fields: "id", "title", "message",
    // "alert_type", "data", "read_at", "as_text", "emit"). Answers the notification.
    QJsonObject sendNotification(QJsonObject notification = {});
    // Removes notifications and emits "notification:deleted" {"ids": ids}.
    QJsonObject deleteNotifications(const QJsonArray &ids, bool emitEvent = true);

    // The next `times` calls to path (e.g. "/api/v1/login"; no query) answer with status and a
    // body of the given kind. For Body::json, bodyValue is the JSON sent (default:
    // {"status": status, "message": "Sample failure <status>"}); for text/html the text.
    // headers go out with the reply (e.g. {"Location": ...} for a redirect).
    void failNext(const QString &path, int status, Body body = Body::json, const QJsonValue &bodyValue = {},
                  const QString &method = QString(), int times = 1, const QJsonObject &headers = {});
    // The next `times` calls to path wait ms milliseconds before the normal answer; ms < 0
    // never answers (the connection stays open).
    void delayNext(const QString &path, int ms, const QString &method = QString(), int times = 1);
    // The next `times` calls to path wait, recorded in requests(), until release(path) lets
    // them go on to their normal answer: a test decides what happens while they travel.
    void holdNext(const QString &path, const QString &method = QString(), int times = 1);
    // The next `times` calls to path send their normal headers and only the first `bytes` bytes
    // of their body, then nothing more: the connection stays open, or is closed there with
    // closeAfter (an answer that stops half-way).
    void cutNext(const QString &path, qint64 bytes, bool closeAfter = false, int times = 1);
    // Lets the held calls to path go on (every held call when path is empty); how many went.
    int release(const QString &path = QString());
    void clearRules();
    // Disconnects every real-time client.
    void dropSockets();
    // Restores the seeded data and forgets requests, rules and register_user calls.
    void reset();

    // The recorded requests (not the control API's, not socket.io's), oldest first, each
    // {"method", "path", "query", "headers" (lower-case names), "body" (text), "json", "at"};
    // only those to path when it is given.
    QJsonArray requests(const QString &path = QString());
    void clearRequests();
    // Every "register_user" received: {"socket_id", "user_id", "args", "auth", "at"}.
    QJsonArray registerCalls();
    // The connected real-time clients: {"id", "auth", "user_id"}.
    QJsonArray sockets();

    // Console output of the node process so far (for failure messages).
    QString output() const { return m_output; }

private:
    QByteArray call(const QByteArray &method, const QString &path, const QByteArray &body, int *status);

    Options m_options;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QNetworkAccessManager> m_http;
    quint16 m_port = 0;
    quint16 m_lastPort = 0; // kept by stop(), for restart()
    QString m_error;
    QString m_output;
};

} // namespace qv
