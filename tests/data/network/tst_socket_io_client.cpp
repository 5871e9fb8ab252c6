#include "data/network/socket_io_client.h"
#include "data/network/socket_io_packet.h"
#include "support/sample_platform.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace qv;

namespace {

// A peer on a local port in front of a platform that is not there: it accepts the connection
// and then answers the WebSocket handshake with an HTTP error (as a proxy does), keeping the
// connection open, or says nothing at all.
class StandInPeer : public QObject
{
public:
    enum class Mode { refuseHandshake, silent };

    explicit StandInPeer(Mode mode) : m_mode(mode)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++accepted;
                ++open;
                connect(s, &QTcpSocket::disconnected, this, [this, s] {
                    --open;
                    s->deleteLater();
                });
                if (m_mode == Mode::refuseHandshake)
                    connect(s, &QTcpSocket::readyRead, s, [s] {
                        if (s->readAll().contains("\r\n\r\n"))
                            s->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n");
                    });
            }
        });
    }
    QUrl origin() const { return QUrl(u"http://127.0.0.1:%1"_qs.arg(m_server.serverPort())); }

    int accepted = 0;
    int open = 0;

private:
    Mode m_mode;
    QTcpServer m_server;
};

} // namespace

// The client against the sample platform's socket.io server.
class TestSocketIoClient : public QObject
{
    Q_OBJECT

    SamplePlatform m_platform;

    std::unique_ptr<SocketIoClient> client(const QString &token)
    {
        SocketIoClient::Options o;
        o.origin = QUrl(m_platform.baseUrl());
        o.extraHeaders.append({QByteArrayLiteral("auth"), token.toUtf8()});
        o.reconnectionDelayMs = 50;
        o.reconnectionDelayMaxMs = 200;
        return std::make_unique<SocketIoClient>(o);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString())); }
    void init() { m_platform.reset(); }

    void handshakeCarriesAuthAndRegisters()
    {
        const QString token = m_platform.operatorToken();
        auto c = client(token);
        int connects = 0;
        c->on(u"connect"_qs, [&](const QJsonArray &) {
            ++connects;
            QVERIFY(c->emitEvent(u"register_user"_qs, QJsonArray{42}));
        });
        c->connectToServer();
        QTRY_COMPARE(m_platform.registerCalls().size(), 1);
        QVERIFY(c->isConnected());
        QVERIFY(!c->sid().isEmpty());
        const QJsonArray sockets = m_platform.sockets();
        QCOMPARE(sockets.size(), 1);
        QCOMPARE(sockets.at(0)["auth"].toString(), token);
        QCOMPARE(sockets.at(0)["id"].toString(), c->sid());
        const QJsonObject reg = m_platform.registerCalls().at(0).toObject();
        QCOMPARE(reg["user_id"].toInt(), 42);
        QCOMPARE(reg["args"].toArray(), QJsonArray{42}); // one argument, no acknowledgement

        // The server drops every connection: the client comes back and registers again.
        m_platform.dropSockets();
        QTRY_COMPARE(m_platform.registerCalls().size(), 2);
        QCOMPARE(connects, 2);
        QCOMPARE(m_platform.sockets().size(), 1);

        // Closing on purpose leaves the server with no socket and nothing reconnects.
        QSignalSpy gone(c.get(), &SocketIoClient::disconnected);
        c->disconnectFromServer();
        QCOMPARE(gone.size(), 1);
        QVERIFY(!c->isConnected());
        QTRY_COMPARE(m_platform.sockets().size(), 0);
        QTest::qWait(300); // longer than the reconnection delay
        QCOMPARE(m_platform.sockets().size(), 0);
        QVERIFY(!c->emitEvent(u"register_user"_qs, QJsonArray{42}));
    }

    void eventsAsObjectAndText_data()
    {
        QTest::addColumn<bool>("asText");
        QTest::newRow("object") << false;
        QTest::newRow("json text") << true;
    }
    void eventsAsObjectAndText()
    {
        QFETCH(bool, asText);
        auto c = client(m_platform.operatorToken());
        QList<QJsonObject> received;
        c->on(u"print_label_queue_added"_qs, [&](const QJsonArray &args) {
            QCOMPARE(args.at(0).isString(), asText);
            if (auto o = socketio::objectPayload(args.at(0)))
                received.append(*o);
        });
        QSignalSpy up(c.get(), &SocketIoClient::connected);
        c->connectToServer();
        QTRY_COMPARE(up.size(), 1);
        const QJsonObject sent = m_platform.queueLabel(u"pdf"_qs, {{u"as_text"_qs, asText}});
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0), sent["event"].toObject());
        c->dispose();
    }

    void refusedTokenRetriesWithBackOff()
    {
        auto c = client(u"not-a-token"_qs);
        QSignalSpy errors(c.get(), &SocketIoClient::connectError);
        c->connectToServer();
        QTRY_VERIFY(errors.size() >= 2);
        QCOMPARE(errors.at(0).at(0).toString(), u"Token invalid!"_qs);
        QVERIFY(!c->isConnected());
        QVERIFY(c->reconnectAttempts() >= 2);
        c->disconnectFromServer();
    }

    void closedPortRetries()
    {
        SocketIoClient::Options o;
        o.origin = QUrl(u"http://127.0.0.1:1"_qs);
        o.reconnectionDelayMs = 10;
        o.reconnectionDelayMaxMs = 20;
        SocketIoClient c(o);
        QSignalSpy errors(&c, &SocketIoClient::connectError);
        c.connectToServer();
        QTRY_VERIFY(errors.size() >= 3);
        QVERIFY(!c.isConnected());
        c.dispose();
    }

    // A refused handshake is a failed connection at once (the connection is not left open until
    // the connect limit); a peer that never answers is given up at the limit. Either way the
    // client closes what it opened and tries again.
    void unansweredOrRefusedHandshake_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("connectLimitMs");
        QTest::newRow("refused") << int(StandInPeer::Mode::refuseHandshake) << 120000;
        QTest::newRow("never answers") << int(StandInPeer::Mode::silent) << 200;
    }
    void unansweredOrRefusedHandshake()
    {
        QFETCH(int, mode);
        QFETCH(int, connectLimitMs);
        StandInPeer peer{StandInPeer::Mode(mode)};
        SocketIoClient::Options o;
        o.origin = peer.origin();
        o.reconnectionDelayMs = 10;
        o.reconnectionDelayMaxMs = 20;
        o.connectTimeoutMs = connectLimitMs;
        SocketIoClient c(o);
        QStringList errors;
        c.on(u"connect_error"_qs, [&](const QJsonArray &args) { errors.append(args.at(0).toString()); });
        QSignalSpy signalled(&c, &SocketIoClient::connectError);
        c.connectToServer();
        QTRY_VERIFY_WITH_TIMEOUT(peer.accepted >= 3, 30000);
        QVERIFY(!c.isConnected());
        if (StandInPeer::Mode(mode) == StandInPeer::Mode::refuseHandshake) {
            QVERIFY(errors.size() >= 2);
            QVERIFY2(errors.at(0).contains(u"503"_qs), qPrintable(errors.at(0)));
            QCOMPARE(signalled.size(), errors.size());
        } else {
            QCOMPARE(errors.size(), 0);
        }
        QTRY_VERIFY(peer.open <= 1); // earlier attempts' connections are closed
        c.dispose();
        QTRY_COMPARE(peer.open, 0);
    }

    void answersPingsAndNoticesSilence()
    {
        // A socket.io server of its own, pinging every 150 ms with a 150 ms time-out.
        QProcess server;
        server.setWorkingDirectory(QStringLiteral(QV_SOURCE_DIR "/tests/data/network"));
        server.start(QStandardPaths::findExecutable(u"node"_qs), {u"short_ping_server.js"_qs});
        QVERIFY(server.waitForReadyRead(10000));
        const auto m =
            QRegularExpression(u"listening on (http://\\S+)"_qs).match(QString::fromUtf8(server.readAllStandardOutput()));
        QVERIFY(m.hasMatch());
        const QString origin = m.captured(1);
        QNetworkAccessManager http;
        auto ask = [&](const QByteArray &method, const QString &path) -> int {
            QNetworkReply *r = http.sendCustomRequest(QNetworkRequest(QUrl(origin + path)), method);
            QDeadlineTimer deadline(5000);
            while (!r->isFinished() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const int n = r->readAll().toInt();
            r->deleteLater();
            return n;
        };

        SocketIoClient::Options o;
        o.origin = QUrl(origin);
        o.reconnectionDelayMs = 20;
        SocketIoClient c(o);
        QSignalSpy up(&c, &SocketIoClient::connected);
        QSignalSpy down(&c, &SocketIoClient::disconnected);
        c.connectToServer();
        QTRY_COMPARE(up.size(), 1);
        // Pongs keep the connection: several ping rounds pass on one connection.
        QTRY_VERIFY(ask("GET", u"/pongs"_qs) >= 4);
        QCOMPARE(down.size(), 0);
        QCOMPARE(ask("GET", u"/connections"_qs), 1);

        // The server goes silent: the client gives the link up and connects again.
        ask("POST", u"/freeze"_qs);
        QTRY_COMPARE(down.size(), 1);
        QCOMPARE(down.at(0).at(0).toString(), u"ping timeout"_qs);
        QTRY_COMPARE(up.size(), 2);
        QCOMPARE(ask("GET", u"/connections"_qs), 2);
        c.dispose();
        server.terminate();
        server.waitForFinished(3000);
    }

    void handlerMayDisposeClient()
    {
        auto c = client(m_platform.operatorToken());
        bool second = false;
        c->on(u"connect"_qs, [&](const QJsonArray &) { c->dispose(); });
        c->on(u"connect"_qs, [&](const QJsonArray &) { second = true; });
        QSignalSpy down(c.get(), &SocketIoClient::disconnected);
        c->connectToServer();
        QTRY_COMPARE(down.size(), 1);
        QVERIFY(second); // handlers of the same event still run from the copy taken
        QVERIFY(!c->isConnected());
    }
};

QTEST_GUILESS_MAIN(TestSocketIoClient)
#include "tst_socket_io_client.moc"
