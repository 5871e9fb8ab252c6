#include "sample_platform.h"

#include "time_limit.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

namespace qv {

namespace {
constexpr int kControlLimitMs = 10000;

QString platformDir() { return QStringLiteral(QV_SOURCE_DIR "/tests/support/platform"); }
} // namespace

SamplePlatform::SamplePlatform() : SamplePlatform(Options{}) {}

SamplePlatform::SamplePlatform(Options options) : m_options(options) {}

SamplePlatform::~SamplePlatform() { stop(); }

bool SamplePlatform::isRunning() const { return m_process && m_process->state() == QProcess::Running && m_port != 0; }

bool SamplePlatform::start()
{
    if (isRunning())
        return true;
    m_error.clear();
    m_output.clear();
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        m_error = QStringLiteral("node is not installed (run scripts/setup-debian)");
        return false;
    }
    if (!QFileInfo::exists(platformDir() + QStringLiteral("/node_modules/socket.io"))) {
        m_error = QStringLiteral("the sample platform's npm modules are missing (run scripts/setup-debian)");
        return false;
    }

    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(platformDir());
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(node,
                     {platformDir() + QStringLiteral("/server.js"), QStringLiteral("--port"), QString::number(m_options.port),
                      QStringLiteral("--seed"), QString::number(m_options.seed), QStringLiteral("--parts"),
                      QString::number(m_options.parts), QStringLiteral("--vehicles"), QString::number(m_options.vehicles),
                      QStringLiteral("--watch-stdin"), QStringLiteral("1")});
    if (!m_process->waitForStarted(5000)) {
        m_error = QStringLiteral("node did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }

    // A large yard's data takes the platform a while to make, and much longer on a busy
    // machine: it may take what is left of the test program's own limit.
    static const QRegularExpression listening(QStringLiteral("\\[platform\\] listening on http://127\\.0\\.0\\.1:(\\d+)"));
    const qint64 limitMs = test::timeLeftMs();
    QDeadlineTimer deadline(limitMs);
    while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
        if (m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            m_output += QString::fromUtf8(m_process->readAll());
        const auto match = listening.match(m_output);
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            m_lastPort = m_port;
            break;
        }
    }
    if (m_port == 0) {
        m_output += QString::fromUtf8(m_process->readAll());
        if (m_process->state() != QProcess::Running)
            m_error = QStringLiteral("the sample platform ended (exit code %1) before it listened: ").arg(m_process->exitCode())
                + m_output;
        else
            m_error = QStringLiteral("the sample platform did not listen within %1 s: ").arg(limitMs / 1000) + m_output;
        stop();
        return false;
    }
    // Keep collecting its output for failure messages.
    QObject::connect(m_process.get(), &QProcess::readyRead, m_process.get(),
                     [this] { m_output += QString::fromUtf8(m_process->readAll()); });

    m_http = std::make_unique<QNetworkAccessManager>();
    int status = 0;
    call("GET", QStringLiteral("/__control/health"), {}, &status);
    if (status != 200) {
        m_error = QStringLiteral("the sample platform does not answer: ") + m_output;
        stop();
        return false;
    }
    return true;
}

void SamplePlatform::stop()
{
    if (m_process) {
        m_process->disconnect();
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(3000)) {
                m_process->kill();
                m_process->waitForFinished(2000);
            }
        }
        m_process.reset();
    }
    m_http.reset();
    m_port = 0;
}

bool SamplePlatform::restart()
{
    const quint16 port = m_port ? m_port : m_lastPort;
    stop();
    const quint16 wanted = m_options.port;
    m_options.port = port;
    const bool started = start();
    m_options.port = wanted;
    return started;
}

QString SamplePlatform::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

QString SamplePlatform::apiBaseUrl() const { return baseUrl() + QStringLiteral("/api/v1"); }

void SamplePlatform::exportEnvironment() const
{
    qputenv("QV_API_BASE_URL", apiBaseUrl().toUtf8());
    qputenv("QV_WEB_BASE_URL", baseUrl().toUtf8());
    qputenv("QV_UPDATE_BASE_URL", baseUrl().toUtf8());
}

QByteArray SamplePlatform::call(const QByteArray &method, const QString &path, const QByteArray &body, int *status)
{
    *status = 0;
    if (!m_http || m_port == 0)
        return {};
    QNetworkRequest request(QUrl(baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply *reply = m_http->sendCustomRequest(request, method, body);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(kControlLimitMs);
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished())
        reply->abort();
    *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    reply->deleteLater();
    return answer;
}

QJsonValue SamplePlatform::control(const QByteArray &method, const QString &path, const QJsonObject &body)
{
    int status = 0;
    const QByteArray payload = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QByteArray answer = call(method, QStringLiteral("/__control") + path, payload, &status);
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    if (status != 200)
        qWarning("sample platform: %s %s answered %d: %s", method.constData(), qPrintable(path), status, answer.constData());
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return {};
}

QJsonArray SamplePlatform::accounts() { return control("GET", QStringLiteral("/info")).toObject().value(u"accounts").toArray(); }

QJsonObject SamplePlatform::operatorAccount()
{
    for (const QJsonValue &account : accounts()) {
        if (account.toObject().value(u"state").toString() == u"ok")
            return account.toObject();
    }
    return {};
}

QString SamplePlatform::operatorToken() { return operatorAccount().value(u"access_token").toString(); }

QJsonObject SamplePlatform::queueLabel(const QString &kind, QJsonObject extra)
{
    extra.insert(QStringLiteral("kind"), kind);
    return control("POST", QStringLiteral("/queue"), extra).toObject();
}

QJsonObject SamplePlatform::sendNotification(QJsonObject notification)
{
    return control("POST", QStringLiteral("/notifications"), notification).toObject();
}

QJsonObject SamplePlatform::deleteNotifications(const QJsonArray &ids, bool emitEvent)
{
    return control("POST", QStringLiteral("/notifications/delete"), {{"ids", ids}, {"emit", emitEvent}}).toObject();
}

void SamplePlatform::failNext(const QString &path, int status, Body body, const QJsonValue &bodyValue, const QString &method,
                              int times, const QJsonObject &headers)
{
    QJsonObject rule{{"path", path}, {"status", status}, {"times", times}, {"headers", headers}};
    switch (body) {
    case Body::json:
        rule.insert(QStringLiteral("body_type"), QStringLiteral("json"));
        break;
    case Body::text:
        rule.insert(QStringLiteral("body_type"), QStringLiteral("text"));
        break;
    case Body::html:
        rule.insert(QStringLiteral("body_type"), QStringLiteral("html"));
        break;
    case Body::empty:
        rule.insert(QStringLiteral("body_type"), QStringLiteral("empty"));
        break;
    case Body::drop:
        rule.insert(QStringLiteral("body_type"), QStringLiteral("drop"));
        break;
    }
    if (!bodyValue.isUndefined() && !bodyValue.isNull())
        rule.insert(QStringLiteral("body"), bodyValue);
    if (!method.isEmpty())
        rule.insert(QStringLiteral("method"), method);
    control("POST", QStringLiteral("/fail"), rule);
}

void SamplePlatform::delayNext(const QString &path, int ms, const QString &method, int times)
{
    QJsonObject rule{{"path", path}, {"ms", ms}, {"times", times}};
    if (!method.isEmpty())
        rule.insert(QStringLiteral("method"), method);
    control("POST", QStringLiteral("/delay"), rule);
}

void SamplePlatform::holdNext(const QString &path, const QString &method, int times)
{
    QJsonObject rule{{"path", path}, {"times", times}};
    if (!method.isEmpty())
        rule.insert(QStringLiteral("method"), method);
    control("POST", QStringLiteral("/hold"), rule);
}

void SamplePlatform::cutNext(const QString &path, qint64 bytes, bool closeAfter, int times)
{
    control("POST", QStringLiteral("/cut"),
            QJsonObject{{"path", path}, {"cut_bytes", bytes}, {"cut_close", closeAfter}, {"times", times}});
}

int SamplePlatform::release(const QString &path)
{
    const QJsonObject body = path.isEmpty() ? QJsonObject{} : QJsonObject{{"path", path}};
    return control("POST", QStringLiteral("/release"), body).toObject()["released"].toInt();
}

void SamplePlatform::clearRules() { control("POST", QStringLiteral("/rules/clear")); }

void SamplePlatform::dropSockets() { control("POST", QStringLiteral("/sockets/drop")); }

void SamplePlatform::reset() { control("POST", QStringLiteral("/reset")); }

QJsonArray SamplePlatform::requests(const QString &path)
{
    const QJsonArray all = control("GET", QStringLiteral("/requests")).toArray();
    if (path.isEmpty())
        return all;
    QJsonArray out;
    for (const QJsonValue &r : all) {
        if (r.toObject().value(u"path").toString() == path)
            out.append(r);
    }
    return out;
}

void SamplePlatform::clearRequests() { control("DELETE", QStringLiteral("/requests")); }

QJsonArray SamplePlatform::registerCalls() { return control("GET", QStringLiteral("/register-calls")).toArray(); }

QJsonArray SamplePlatform::sockets() { return control("GET", QStringLiteral("/sockets")).toArray(); }

} // namespace qv
