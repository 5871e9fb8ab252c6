// Every failure of a platform call becomes its one user-facing text: bad statuses with any
// body, transport failures over real sockets, and the 401 sign-out.
#include "data/network/dio_error.h"
#include "data/network/dio_exceptions.h"
#include "data/network/endpoints.h"
#include "sp_util.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/wait_for.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QFile>
#include <QJsonDocument>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

using namespace qv;

namespace {

// Shapes of an error body: JSON with a usable message, with no message, with a message that is a
// number, then an HTML page and no body at all.
enum class BodyKind { jsonMessage, jsonWithout, messageNotText, html, empty };

// Differs from all the fixed texts, so seeing it in a result proves that it was read from the
// body.
const QString kPlatformMessage = QStringLiteral("Mensagem da plataforma");

} // namespace

// Lets the enum be a column of a test table. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(BodyKind)

class TestDioExceptions : public QObject
{
    Q_OBJECT

private:
    SamplePlatform m_platform;
    QString m_token;

    // Arms one failing reply. The path is the one the server sees, with "/api/v1" in front, while
    // the calls in the tests leave that part to the base address.
    void failWith(const QString &path, int status, BodyKind kind)
    {
        switch (kind) {
        case BodyKind::jsonMessage:
            m_platform.failNext(path, status, SamplePlatform::Body::json,
                                QJsonObject{{"status", status}, {"message", kPlatformMessage}});
            break;
        case BodyKind::jsonWithout:
            m_platform.failNext(path, status, SamplePlatform::Body::json, QJsonObject{{"status", status}});
            break;
        case BodyKind::messageNotText:
            m_platform.failNext(path, status, SamplePlatform::Body::json, QJsonObject{{"status", status}, {"message", 5}});
            break;
        case BodyKind::html:
            m_platform.failNext(path, status, SamplePlatform::Body::html);
            break;
        case BodyKind::empty:
            m_platform.failNext(path, status, SamplePlatform::Body::empty);
            break;
        }
    }

    // Turns the outcome of a repository call into one text that the caller can compare. Another
    // exception type gets a prefix and a success gives "<no failure>", so neither can pass for an
    // expected message.
    static QString repositoryFailure(ApiTestStack &stack)
    {
        try {
            test::waitFor(stack.repository.apiCall(QStringLiteral("/templates/list"), Endpoints::getCommonParam()));
        } catch (const DioExceptions &e) {
            return e.message();
        } catch (const std::exception &e) {
            return QStringLiteral("other failure: ") + QString::fromUtf8(e.what());
        }
        return QStringLiteral("<no failure>");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(installTestPreferences());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_token = m_platform.operatorToken();
    }

    void init()
    {
        // The token is stored anew before each row, because rows with a 401 clear it.
        m_platform.reset();
        setTestToken(m_token);
    }

    void badStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<BodyKind>("body");
        QTest::addColumn<QString>("expected");
        // withMessage is expected only when the body has a usable message, otherwise in the four
        // remaining shapes. For 401 and 502 both texts are equal: the platform's message is
        // ignored there. 418 represents a status without a text of its own.
        const struct
        {
            int status;
            QString withMessage, otherwise;
        } rows[] = {
            {400, kPlatformMessage, QStringLiteral("Bad request")},
            {401, QStringLiteral("Unauthorized"), QStringLiteral("Unauthorized")},
            {403, kPlatformMessage, QStringLiteral("Forbidden")},
            {500, kPlatformMessage, QStringLiteral("Internal server error")},
            {502, QStringLiteral("Bad gateway"), QStringLiteral("Bad gateway")},
            {418, kPlatformMessage, QStringLiteral("Oops something went wrong")},
        };
        // Six statuses times five bodies give 30 rows, named for example "400 HTML".
        for (const auto &row : rows) {
            const QByteArray s = QByteArray::number(row.status);
            QTest::newRow(s + " JSON with message") << row.status << BodyKind::jsonMessage << row.withMessage;
            QTest::newRow(s + " JSON without message") << row.status << BodyKind::jsonWithout << row.otherwise;
            QTest::newRow(s + " message not text") << row.status << BodyKind::messageNotText << row.otherwise;
            QTest::newRow(s + " HTML") << row.status << BodyKind::html << row.otherwise;
            QTest::newRow(s + " empty") << row.status << BodyKind::empty << row.otherwise;
        }
    }

    // Through the repository: the one text of the table, also for bodies that are not JSON.
    void badStatus()
    {
        QFETCH(int, status);
        QFETCH(BodyKind, body);
        QFETCH(QString, expected);
        ApiTestStack stack(m_platform.apiBaseUrl());
        failWith(QStringLiteral("/api/v1/templates/list"), status, body);
        QCOMPARE(repositoryFailure(stack), expected);
        // The sign-out need not be complete when the error arrives, so the check polls until the
        // token is gone. Any other status must leave it in place.
        if (status == 401)
            QTRY_VERIFY(SpUtil::getString(prefs::accessToken.name()).isEmpty());
        else
            QCOMPARE(SpUtil::getString(prefs::accessToken.name()), m_token);
    }

    // Direct callers of loadPostData get the transport failure itself, with status and body,
    // and a 401 there signs nobody out.
    void badStatusThroughLoadPostData_data() { badStatus_data(); }
    // Runs over the same table as badStatus() but does not fetch "expected", since no user-facing
    // text exists at this level.
    void badStatusThroughLoadPostData()
    {
        QFETCH(int, status);
        QFETCH(BodyKind, body);
        ApiTestStack stack(m_platform.apiBaseUrl());
        failWith(QStringLiteral("/api/v1/sync/parts"), status, body);
        try {
            test::waitFor(stack.api.loadPostData(QStringLiteral("/sync/parts"), {{"page", 1}, {"limit", 200}}));
            QFAIL("no failure");
        } catch (const DioError &e) {
            // The type is the same for all rows; callers tell the cases apart by status code and
            // body.
            QCOMPARE(e.type(), DioError::Type::badResponse);
            QCOMPARE(e.statusCode(), status);
            if (body == BodyKind::jsonMessage)
                QCOMPARE(QJsonDocument::fromJson(e.responseBody()).object().value(u"message").toString(), kPlatformMessage);
            if (body == BodyKind::empty)
                QVERIFY(e.responseBody().isEmpty());
        }
        // Compared at once, also for 401: clearing the token belongs to the repository path.
        QCOMPARE(SpUtil::getString(prefs::accessToken.name()), m_token);
    }

    // A 401 through the repository clears the whole stored sign-in, and later requests go out
    // with an empty "auth".
    void unauthorizedSignsOut()
    {
        // The smallest user that is worth storing. The check after setUser() confirms that there
        // is something to clear, without which the later test for absence would be empty.
        LoginModel user;
        user.status = 200;
        user.data = Data{};
        user.data->id = 42;
        test::waitFor(setUser(user));
        QVERIFY(test::waitFor(getUser()).has_value());
        ApiTestStack stack(m_platform.apiBaseUrl());
        m_platform.failNext(QStringLiteral("/api/v1/label/queue-list"), 401, SamplePlatform::Body::empty);
        try {
            test::waitFor(stack.repository.labelQueueListRequested(Endpoints::getCommonParam()));
            QFAIL("no failure");
        } catch (const DioExceptions &e) {
            QCOMPARE(e.message(), QStringLiteral("Unauthorized"));
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unauthorized"));
        }
        // Token and user are stored apart, so each is polled until it is gone.
        QTRY_VERIFY(SpUtil::getString(prefs::accessToken.name()).isEmpty());
        QTRY_VERIFY(!test::waitFor(getUser()).has_value());
        // Fixed to succeed, as the request now goes out without a token and only its headers are
        // of interest.
        m_platform.failNext(QStringLiteral("/api/v1/label/queue-list"), 200, SamplePlatform::Body::text, QStringLiteral("{}"));
        test::waitFor(stack.repository.labelQueueListRequested(Endpoints::getCommonParam()));
        const QJsonArray seen = m_platform.requests(QStringLiteral("/api/v1/label/queue-list"));
        QCOMPARE(seen.size(), 2);
        const QJsonObject headers = seen.at(1).toObject().value(u"headers").toObject();
        // A missing header would also read as an empty text, so its presence is checked
        // separately.
        QVERIFY(headers.contains(u"auth"));
        QCOMPARE(headers.value(u"auth").toString(), QString());
    }

    // The kinds of transport failure that the network cannot easily produce, mapped directly.
    void mappingTable_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("socketCause");
        QTest::addColumn<QString>("expected");
        using T = DioError::Type;
        // The type is carried as a plain int and cast back in mappingTable(), which spares the
        // enum a metatype declaration.
        QTest::newRow("connect timeout") << int(T::connectionTimeout) << true << "Connection timeout with API server";
        QTest::newRow("send timeout") << int(T::sendTimeout) << false << "Send timeout in connection with API server";
        QTest::newRow("receive timeout") << int(T::receiveTimeout) << false << "Receive timeout in connection with API server";
        QTest::newRow("certificate") << int(T::badCertificate) << false << "Something went wrong";
        QTest::newRow("cancelled") << int(T::cancel) << false << "Request to API server was cancelled";
        // A connection error keeps the general text even with a socket cause. In this table the
        // flag changes the text only for the unknown type, as the next two rows show.
        QTest::newRow("connection error") << int(T::connectionError) << true << "Something went wrong";
        QTest::newRow("other, socket") << int(T::unknown) << true << "No Internet";
        QTest::newRow("other, not socket") << int(T::unknown) << false << "Unexpected error occurred";
    }
    void mappingTable()
    {
        QFETCH(int, type);
        QFETCH(bool, socketCause);
        QFETCH(QString, expected);
        // "client text" matches no expected value, so the test also fails if the client's own
        // wording comes through to the user.
        const DioError error(DioError::Type(type), QStringLiteral("client text"), socketCause);
        const DioExceptions mapped = DioExceptions::fromDioError(error);
        QCOMPARE(mapped.message(), expected);
        QCOMPARE(mapped.toString(), expected);
        // None of these kinds may sign the user out.
        QCOMPARE(SpUtil::getString(prefs::accessToken.name()), m_token);
    }

    // Real sockets: a refused connection and an unknown host are "No Internet" (the queue
    // screen offers a retry on it); an untrusted certificate is "Something went wrong".
    void refusedConnection()
    {
        // Listening briefly and closing again yields a port number on which nothing answers, so
        // the connection is refused at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        ApiTestStack stack(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port));
        QCOMPARE(repositoryFailure(stack), QStringLiteral("No Internet"));
    }

    void unknownHost()
    {
        // Names ending in ".invalid" are reserved and do not resolve, so the test needs no real
        // host.
        ApiTestStack stack(QStringLiteral("http://qv-no-such-host.invalid/api/v1"));
        QCOMPARE(repositoryFailure(stack), QStringLiteral("No Internet"));
    }

    void untrustedCertificate()
    {
        QFile certFile(QStringLiteral(QV_TEST_DATA_DIR "/tls/self-signed.crt"));
        QFile keyFile(QStringLiteral(QV_TEST_DATA_DIR "/tls/self-signed.key"));
        QVERIFY(certFile.open(QIODevice::ReadOnly));
        QVERIFY(keyFile.open(QIODevice::ReadOnly));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(QSslCertificate(certFile.readAll(), QSsl::Pem));
        config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
        // Set for the server side only: it asks the client for no certificate. The client's own
        // check of the server stays on, and that is what must fail.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        QSslServer server;
        server.setSslConfiguration(config);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // Counts the handshakes that were begun. At least one proves that the failure came from
        // TLS and not from a server that could not be reached.
        int handshakes = 0;
        connect(&server, &QSslServer::startedEncryptionHandshake, this, [&] { ++handshakes; });

        ApiTestStack stack(QStringLiteral("https://127.0.0.1:%1/api/v1").arg(server.serverPort()));
        // First the raw type from the API class, then the text from the repository, each with a
        // call of its own.
        try {
            test::waitFor(stack.api.loadPostData(QStringLiteral("/login"), Endpoints::getCommonParam()));
            QFAIL("an untrusted certificate was accepted");
        } catch (const DioError &e) {
            QCOMPARE(e.type(), DioError::Type::badCertificate);
        }
        QCOMPARE(repositoryFailure(stack), QStringLiteral("Something went wrong"));
        QVERIFY(handshakes >= 1);
    }
};

QTEST_GUILESS_MAIN(TestDioExceptions)
#include "tst_dio_exceptions.moc"
