/*
 * Runs a Node child process as a local HTTP server for tests and sends it JSON control requests.
 * start() launches the process and reads the server's address from its standard output; origin(),
 * apiBase() and control() build on that address, so they are of use only once start() has returned
 * true. stop() ends the process and also runs from the destructor. control() spins the Qt event
 * loop, so a QCoreApplication must exist.
 */
#pragma once

// Starts the sample platform (tests/support/platform/server.js, Node with the real socket.io
// server) on a free loopback port for one test program, and calls its control API.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <memory>

namespace qvtest {

class PlatformProcess
{
public:
    ~PlatformProcess() { stop(); }

    // Starts node server.js --port 0 and waits for its "listening on" line.
    bool start(QString *error = nullptr)
    {
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        const QString dir = QStringLiteral(QV_SOURCE_DIR "/tests/support/platform");
        if (node.isEmpty()) {
            if (error)
                *error = QStringLiteral("node not found");
            return false;
        }
        m_process = std::make_unique<QProcess>();
        m_process->setWorkingDirectory(dir);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(node, {dir + QStringLiteral("/server.js"), QStringLiteral("--port"), QStringLiteral("0")});
        QDeadlineTimer deadline(20000);
        static const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
        QByteArray out;
        while (!deadline.hasExpired()) {
            // waitForReadyRead() is also false when 200 ms pass without output, so only a process
            // that has ended stops the loop early; a slow start gets the full 20 seconds.
            if (!m_process->waitForReadyRead(200) && m_process->state() == QProcess::NotRunning)
                break;
            out += m_process->readAllStandardOutput();
            const auto m = listening.match(QString::fromUtf8(out));
            if (m.hasMatch()) {
                m_origin = QUrl(m.captured(1));
                return true;
            }
        }
        if (error)
            *error = QStringLiteral("platform did not start: ") + QString::fromUtf8(out + m_process->readAllStandardError());
        return false;
    }

    void stop()
    {
        if (!m_process)
            return;
        // terminate() only asks; kill() follows after 3 seconds. The second wait lets a killed
        // process end before its QProcess is destroyed.
        m_process->terminate();
        if (!m_process->waitForFinished(3000))
            m_process->kill();
        m_process->waitForFinished(3000);
        m_process.reset();
    }

    QUrl origin() const { return m_origin; }
    QString apiBase() const { return m_origin.toString() + QStringLiteral("/api/v1"); }

    // The access token of a sample account (seed 1).
    static QString tokenFor(const QString &email)
    {
        // Lower-case hex of SHA-256 over "1:" and the address, 64 characters; the server must
        // derive its tokens the same way.
        return QString::fromLatin1(
            QCryptographicHash::hash(("1:" + email).toUtf8(), QCryptographicHash::Sha256).toHex());
    }

    // One control call; the reply decoded (a list is wrapped under "list").
    QJsonValue control(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        QNetworkRequest request(QUrl(m_origin.toString() + QStringLiteral("/__control") + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply *reply = m_http.sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QDeadlineTimer deadline(10000);
        // The reply makes progress only while events are processed, hence the short rounds instead
        // of a blocking wait.
        while (!reply->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const QByteArray text = reply->readAll();
        reply->deleteLater();
        const QJsonDocument doc = QJsonDocument::fromJson(text);
        if (doc.isArray())
            return doc.array();
        // Text that is not valid JSON ends up here too and gives an empty object.
        return doc.object();
    }

private:
    std::unique_ptr<QProcess> m_process;
    QUrl m_origin;
    QNetworkAccessManager m_http;
};

} // namespace qvtest
