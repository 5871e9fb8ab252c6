// The platform HTTP client against the sample platform: headers, 2xx pass-through, limits,
// redirects and what the request log may show.
#include "data/network/dio_error.h"
#include "data/network/dio_exceptions.h"
#include "data/network/endpoints.h"
#include "sp_util.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/wait_for.h"
#include "utils/preference_keys.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace qv;

namespace {

// Log lines of the HTTP client since the last init(); requestLog() searches them.
QStringList g_log;
// The handler that was active before captureLog(), used for forwarding and put back at the end of
// the run.
QtMessageHandler g_previous = nullptr;

// Matching by prefix takes in "qv.http" as well as "qv.http.body". Debug lines are kept out of the
// test output, while other levels still go to the earlier handler. The category pointer may be
// null, so it is tested first.
void captureLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category).startsWith("qv.http"))
        g_log << message;
    if (type != QtDebugMsg && g_previous)
        g_previous(type, context, message);
}

QJsonObject headersOf(const QJsonValue &request) { return request.toObject().value(u"headers").toObject(); }

} // namespace

// All tests share one sample platform. A typical test arms a reply with failNext() or delayNext(),
// makes a call through a new ApiTestStack, then reads what the server received with requests().
// init() runs before each test and each data row, so request counts, token, locale, log rules and
// captured lines start from a known state.
class TestDioClient : public QObject
{
    Q_OBJECT

private:
    SamplePlatform m_platform;
    QString m_token;

    // "<unset>" removes the preference, which differs from storing an empty text; the header rows
    // need both cases.
    QString setLocale(const QString &locale)
    {
        if (locale == u"<unset>")
            test::waitFor(SpUtil::remove(prefs::appLocale.name()));
        else
            test::waitFor(SpUtil::putString(prefs::appLocale.name(), locale));
        return locale;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(installTestPreferences());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_token = m_platform.operatorToken();
        QVERIFY(!m_token.isEmpty());
        // Installed after the platform is up, so its start is not captured.
        g_previous = qInstallMessageHandler(captureLog);
    }

    void init()
    {
        m_platform.reset();
        setTestToken(m_token);
        setLocale(QStringLiteral("pt"));
        // Restores the default switches, because requestLog() changes these program-wide rules.
        QLoggingCategory::setFilterRules(QStringLiteral("qv.http.debug=true\nqv.http.body.debug=false"));
        g_log.clear();
    }

    void cleanupTestCase() { qInstallMessageHandler(g_previous); }

    // "auth" is the raw token (no scheme word), present but empty without one; "lg" follows
    // "app_locale" with "pt" for an empty or missing value. Both are read per request.
    void headers_data()
    {
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expectedLg");
        QTest::newRow("token, pt") << true << "pt"
                                   << "pt";
        QTest::newRow("token, en") << true << "en"
                                   << "en";
        // Here the preference exists but is empty, while the next row has none at all; both must
        // fall back to "pt".
        QTest::newRow("token, empty locale") << true << ""
                                             << "pt";
        QTest::newRow("token, no locale") << true << "<unset>"
                                          << "pt";
        QTest::newRow("no token, en") << false << "en"
                                      << "en";
        QTest::newRow("no token, empty locale") << false << ""
                                                << "pt";
    }
    void headers()
    {
        QFETCH(bool, withToken);
        QFETCH(QString, locale);
        QFETCH(QString, expectedLg);
        setTestToken(withToken ? m_token : QString());
        setLocale(locale);
        ApiTestStack stack(m_platform.apiBaseUrl());
        // Despite its name, failNext() also sets up good replies. A fixed 200 with "{}" lets the
        // rows without a token finish normally, so that only the sent headers are judged.
        m_platform.failNext(QStringLiteral("/api/v1/templates/list"), 200, SamplePlatform::Body::text, QStringLiteral("{}"));
        test::waitFor(stack.api.loadPostData(QStringLiteral("/templates/list"), Endpoints::getCommonParam()));

        const QJsonArray seen = m_platform.requests(QStringLiteral("/api/v1/templates/list"));
        QCOMPARE(seen.size(), 1);
        const QJsonObject headers = headersOf(seen.at(0));
        // Checked apart from the value, because reading a missing header also gives an empty text
        // and would pass the next comparison in the rows without a token.
        QVERIFY2(headers.contains(u"auth"), "the auth header is always sent");
        QCOMPARE(headers.value(u"auth").toString(), withToken ? m_token : QString());
        QCOMPARE(headers.value(u"lg").toString(), expectedLg);
        // The token travels in "auth" alone; the standard header must stay absent.
        QVERIFY(!headers.contains(u"authorization"));
        QCOMPARE(headers.value(u"content-type").toString(), QStringLiteral("application/json"));
    }

    void headersFollowTheCurrentPreferences()
    {
        // One stack serves both calls. If the client read token or locale only when it was built,
        // the second request would still carry "en" and the old token.
        ApiTestStack stack(m_platform.apiBaseUrl());
        setLocale(QStringLiteral("en"));
        test::waitFor(stack.api.loadGetData(QStringLiteral("/user/notifications/recent?limit=50")));
        setLocale(QStringLiteral("de"));
        setTestToken(QString());
        // The second request goes out without a token, so its reply is fixed in advance to keep
        // the call from failing.
        m_platform.failNext(QStringLiteral("/api/v1/user/notifications/recent"), 200, SamplePlatform::Body::text,
                            QStringLiteral("{}"));
        test::waitFor(stack.api.loadGetData(QStringLiteral("/user/notifications/recent?limit=50")));

        const QJsonArray seen = m_platform.requests(QStringLiteral("/api/v1/user/notifications/recent"));
        QCOMPARE(seen.size(), 2);
        // The server records the query apart from the path, which is why requests() is asked for
        // the path alone.
        QCOMPARE(seen.at(0).toObject().value(u"query").toString(), QStringLiteral("limit=50"));
        QCOMPARE(headersOf(seen.at(0)).value(u"lg").toString(), QStringLiteral("en"));
        QCOMPARE(headersOf(seen.at(0)).value(u"auth").toString(), m_token);
        QCOMPARE(headersOf(seen.at(1)).value(u"lg").toString(), QStringLiteral("de"));
        QCOMPARE(headersOf(seen.at(1)).value(u"auth").toString(), QString());
    }

    void postSendsTheMapAsJson()
    {
        ApiTestStack stack(m_platform.apiBaseUrl());
        QJsonObject body = Endpoints::getCommonParam();
        // An empty value must reach the server too. Comparing the whole object below shows that no
        // field is dropped, added or changed on the way.
        body.insert(QStringLiteral("date"), QString());
        test::waitFor(stack.repository.labelQueueListRequested(body));
        const QJsonArray seen = m_platform.requests(QStringLiteral("/api/v1/label/queue-list"));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).toObject().value(u"method").toString(), QStringLiteral("POST"));
        QCOMPARE(seen.at(0).toObject().value(u"json").toObject(), body);
    }

    // The client never looks into the envelope: any 2xx hands its body over as it came.
    void successPassesBodyThrough_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        // The envelope refuses with 500 while the HTTP status is 200; judging the envelope is left
        // to the callers.
        QTest::newRow("200 refusing envelope") << 200 << R"({"status":500,"message":"nope"})";
        QTest::newRow("201 not JSON") << 201 << "<html>created</html>";
        // Cut off in the middle of the object, so a client that tried to parse the body would fail
        // here.
        QTest::newRow("202 malformed JSON") << 202 << R"({"status":200,"data":)";
        QTest::newRow("204 empty") << 204 << "";
        // The upper edge of the 2xx range.
        QTest::newRow("299 text") << 299 << "plain";
    }
    void successPassesBodyThrough()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        ApiTestStack stack(m_platform.apiBaseUrl());
        // The same reply is armed twice, for two paths: first the call goes through the API class,
        // then through the repository, and neither may alter the text.
        m_platform.failNext(QStringLiteral("/api/v1/sync/parts"), status, SamplePlatform::Body::text, body);
        const QString text = test::waitFor(stack.api.loadPostData(QStringLiteral("/sync/parts"), {{"page", 1}, {"limit", 200}}));
        QCOMPARE(text, body);
        m_platform.failNext(QStringLiteral("/api/v1/label/queue-clear"), status, SamplePlatform::Body::text, body);
        QCOMPARE(test::waitFor(stack.repository.apiCall(QStringLiteral("/label/queue-clear"), Endpoints::getCommonParam())),
                 body);
    }

    void deleteGivesTheReplyText()
    {
        ApiTestStack stack(m_platform.apiBaseUrl());
        const QString text = test::waitFor(stack.api.loadDeleteData(QStringLiteral("/user/notifications/901")));
        // The envelope is parsed here because the call returns plain text.
        QCOMPARE(QJsonDocument::fromJson(text.toUtf8()).object().value(u"status").toInt(), 200);
        const QJsonArray seen = m_platform.requests(QStringLiteral("/api/v1/user/notifications/901"));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen.at(0).toObject().value(u"method").toString(), QStringLiteral("DELETE"));
    }

    // A server that takes the request and never answers hits the receive limit.
    void receiveLimit()
    {
        ApiTestStack stack(m_platform.apiBaseUrl());
        // The first limit is for connecting, the second for receiving. With 10 seconds against 300
        // ms, only the receive limit can end this call soon; connectLimit() turns the two around.
        stack.client.setTimeouts({std::chrono::seconds(10), std::chrono::milliseconds(300)});
        // A delay of -1 holds the reply back for good.
        m_platform.delayNext(QStringLiteral("/api/v1/label/queue-list"), -1);
        try {
            test::waitFor(stack.api.loadPostData(QStringLiteral("/label/queue-list"), Endpoints::getCommonParam()));
            QFAIL("no time-out");
        } catch (const DioError &e) {
            QCOMPARE(e.type(), DioError::Type::receiveTimeout);
        }
        // Armed again because the first delay was used up by the request above. The second round
        // checks the text that the repository makes of the same failure.
        m_platform.delayNext(QStringLiteral("/api/v1/label/queue-list"), -1);
        try {
            test::waitFor(stack.repository.labelQueueListRequested(Endpoints::getCommonParam()));
            QFAIL("no time-out");
        } catch (const DioExceptions &e) {
            QCOMPARE(e.message(), QStringLiteral("Receive timeout in connection with API server"));
        }
    }

    // A TLS peer that accepts the connection but never completes the handshake: the request is
    // never sent, so the connect limit applies.
    void connectLimit()
    {
        QTcpServer silent;
        // A plain TCP server is enough: the client sends its TLS greeting and gets no answer.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        // The accepted sockets are kept open and unread. Closing them would give the client a
        // connection error instead of silence.
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = silent.nextPendingConnection())
                held << s;
        });
        ApiTestStack stack(QStringLiteral("https://127.0.0.1:%1/api/v1").arg(silent.serverPort()));
        // Only the connect limit is short, so the expected text cannot come from the receive
        // limit.
        stack.client.setTimeouts({std::chrono::milliseconds(300), std::chrono::seconds(10)});
        try {
            test::waitFor(stack.repository.loginRequested(Endpoints::getCommonParam()));
            QFAIL("no time-out");
        } catch (const DioExceptions &e) {
            QCOMPARE(e.message(), QStringLiteral("Connection timeout with API server"));
        }
        // The sockets are children of the server, so they are also freed with it when the test
        // returns early. Deleting them here removes them from the server first, and nothing is
        // freed twice.
        qDeleteAll(held);
    }

    // A redirect to another origin is not followed, so the token never reaches it; one within
    // the origin is followed with the headers kept.
    void redirects()
    {
        ApiTestStack stack(m_platform.apiBaseUrl());
        const QString elsewhere = QStringLiteral("http://localhost:%1/api/v1/templates/list").arg(m_platform.port());
        // Status 307 keeps method and body, so a followed request would again be a POST.
        m_platform.failNext(QStringLiteral("/api/v1/templates/list"), 307, SamplePlatform::Body::empty, {}, {}, 1,
                            {{"Location", elsewhere}});
        try {
            test::waitFor(stack.repository.apiCall(QStringLiteral("/templates/list"), Endpoints::getCommonParam()));
            QFAIL("a cross-origin redirect must not succeed");
        } catch (const DioExceptions &e) {
            QCOMPARE(e.message(), QStringLiteral("Oops something went wrong")); // the 307 itself
        }
        QJsonArray seen = m_platform.requests(QStringLiteral("/api/v1/templates/list"));
        QCOMPARE(seen.size(), 1);
        QVERIFY(headersOf(seen.at(0)).value(u"host").toString().startsWith(u"127.0.0.1"));

        // Drops the request of the first half, so that the count below covers the second half
        // alone.
        m_platform.clearRequests();
        const QString same = m_platform.apiBaseUrl() + QStringLiteral("/templates/list");
        m_platform.failNext(QStringLiteral("/api/v1/templates/list"), 307, SamplePlatform::Body::empty, {}, {}, 1,
                            {{"Location", same}});
        QString text;
        // A failure is caught to put its description into the test result; an escaping exception
        // would say less.
        try {
            text = test::waitFor(stack.api.loadPostData(QStringLiteral("/templates/list"), Endpoints::getCommonParam()));
        } catch (const DioError &e) {
            QFAIL(qPrintable(QStringLiteral("same-origin redirect failed: ") + e.description()));
        }
        // This text comes from the platform's own template list, so the second request got the
        // real answer and not another prepared one.
        QVERIFY(text.contains(u"Peça - Template"));
        seen = m_platform.requests(QStringLiteral("/api/v1/templates/list"));
        // The redirected request and its repeat; the second must still carry the token.
        QCOMPARE(seen.size(), 2);
        QCOMPARE(headersOf(seen.at(1)).value(u"auth").toString(), m_token);
    }

    // The request log shows requests, replies and failures but never the token, a password,
    // the /login and /sync/key bodies, or (without the debug switch) any reply body.
    void requestLog_data()
    {
        QTest::addColumn<bool>("bodySwitch");
        QTest::newRow("reply bodies off") << false;
        QTest::newRow("reply bodies on") << true;
    }
    void requestLog()
    {
        QFETCH(bool, bodySwitch);
        QLoggingCategory::setFilterRules(
            QStringLiteral("qv.http.debug=true\nqv.http.body.debug=%1").arg(bodySwitch ? u"true" : u"false"));
        ApiTestStack stack(m_platform.apiBaseUrl());
        const QJsonObject account = m_platform.operatorAccount();
        // Kept to search the log for later on.
        const QString password = account.value(u"password").toString();

        QJsonObject login = Endpoints::getCommonParam();
        login.insert(QStringLiteral("email"), account.value(u"email").toString());
        login.insert(QStringLiteral("password"), password);
        const QString loginReply = test::waitFor(stack.repository.loginRequested(login));
        // Makes sure the token really was in a reply; otherwise its absence from the log would
        // prove nothing.
        QVERIFY(loginReply.contains(m_token));
        // The made-up id appears nowhere else, so finding it in the log would mean that this
        // request body was written there.
        test::waitFor(stack.api.loadPostData(QStringLiteral("/sync/key"), {{"install_id", "install-secret-7"}}));
        test::waitFor(stack.repository.apiCall(QStringLiteral("/templates/list"), Endpoints::getCommonParam()));
        // A password inside another request's body is masked; the failure is logged too.
        m_platform.failNext(QStringLiteral("/api/v1/templates/set-default"), 401, SamplePlatform::Body::json,
                            QJsonObject{{"status", 401}, {"message", "Token invalid!"}});
        // The 401 throws by design and is swallowed, because only its log entry matters here.
        try {
            // The password sits one level down, so masking only the top-level fields would not
            // pass.
            test::waitFor(stack.api.loadPostData(QStringLiteral("/templates/set-default"),
                                                 {{"template_id", "1"}, {"nested", QJsonObject{{"password", password}}}}));
        } catch (const DioError &) {}

        const QString log = g_log.join(u'\n');
        // These first checks prove that requests and failures were captured at all; with an empty
        // log the negative checks below would pass for nothing.
        QVERIFY2(log.contains(QStringLiteral("POST ") + m_platform.apiBaseUrl() + QStringLiteral("/login")), qPrintable(log));
        QVERIFY(log.contains(u"/templates/set-default"));
        QVERIFY(log.contains(u"badResponse"));
        QVERIFY2(!log.contains(m_token), "the token never reaches the log");
        QVERIFY2(!log.contains(password), "no password reaches the log");
        QVERIFY2(!log.contains(u"install-secret-7"), "the /sync/key body is not logged");
        // Searches for the field name, as the value of the key is not known to the test.
        QVERIFY2(!log.contains(u"\"key\""), "the /sync/key reply is not logged");
        // The token header is left out by name as well, whatever its letter case, while the next
        // line shows that other headers are logged.
        QVERIFY(!log.contains(u"auth:", Qt::CaseInsensitive));
        QVERIFY(log.contains(u"lg: pt"));
        // Reply bodies (customers' data) only with the switch on.
        QCOMPARE(log.contains(u"Peça - Template"), bodySwitch);
        // Error replies obey the same switch: with it off, the log has "badResponse" but not the
        // platform's message. Comparing with the switch checks both directions, present when on
        // and absent when off.
        QCOMPARE(log.contains(u"Token invalid!"), bodySwitch);
    }
};

QTEST_GUILESS_MAIN(TestDioClient)
#include "tst_dio_client.moc"
