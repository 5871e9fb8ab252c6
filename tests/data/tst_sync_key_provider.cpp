// Passphrase provisioning against the sample platform's "/sync/key", with the real secure
// store (the Secret Service the harness runs) and real database files.
#include "data/data_errors.h"
#include "data/local/local_db.h"
#include "data/network/dio_error.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_service.h"
#include "platform/preferences.h"
#include "platform/secure_storage.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/test_plugins.h"
#include "support/wait_for.h"
#include "utils/clock.h"
#include "utils/json_reader.h"

#include <QFile>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

using namespace qv;

namespace {

const QString kKeyEntry = QString::fromLatin1(SyncKeyProvider::keyEntry);
const QString kIdEntry = QString::fromLatin1(SyncKeyProvider::installIdEntry);
const QString kRoute = QStringLiteral("/api/v1/sync/key");

std::optional<QString> secureValue(const QString &name)
{
    const SecureResult result = qv::test::waitFor(SecureStorage::current()->read(name));
    if (!result.ok)
        qFatal("secure store read failed: %s", qPrintable(result.error));
    return result.value;
}

void setSecure(const QString &name, const QString &value)
{
    QVERIFY(qv::test::waitFor(SecureStorage::current()->write(name, value)).ok);
}

// A real database file keyed with passphrase, closed again.
void createDatabase(const QString &passphrase)
{
    LocalDb *db = qv::test::waitFor(LocalDb::open(passphrase));
    db->execute(QStringLiteral("INSERT INTO qv_l_stk(sid, nm) VALUES(1, 'Farol')"));
    qv::test::waitFor(LocalDb::close());
    QVERIFY(QFile::exists(LocalDb::databasePath()));
}

QStringList g_logLines;
QtMessageHandler g_previousHandler = nullptr;

void captureLog(QtMsgType, const QMessageLogContext &, const QString &message) { g_logLines << message; }

} // namespace

class TestSyncKeyProvider : public QObject
{
    Q_OBJECT

private:
    SamplePlatform m_platform;
    std::unique_ptr<ApiTestStack> m_stack;
    test::RealPlugins m_plugins;

    QJsonArray keyRequests() { return m_platform.requests(kRoute); }
    QString sentInstallId(int i = 0)
    {
        return keyRequests().at(i).toObject().value(u"json").toObject().value(u"install_id").toString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_plugins = test::installRealPlugins();
        QVERIFY(installTestPreferences());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_stack = std::make_unique<ApiTestStack>(m_platform.apiBaseUrl());
    }

    void init()
    {
        m_plugins.secure->failReads = m_plugins.secure->failWrites = m_plugins.secure->failRemoves = false;
        m_platform.reset();
        setTestToken(m_platform.operatorToken());
        for (const QString &name : {kKeyEntry, kIdEntry}) {
            QVERIFY(qv::test::waitFor(SecureStorage::current()->remove(name)).ok);
            Preferences::current()->remove(name);
        }
        qv::test::waitFor(LocalDb::destroy());
        Clock::setInstance(nullptr);
    }

    void firstCallFetchesAndStoresInSecureStorageOnly()
    {
        createDatabase(QStringLiteral("left over"));
        SyncKeyProvider provider(&m_stack->api);
        const QString key = qv::test::waitFor(provider.getOrFetchKey()).text();
        QVERIFY(!key.isEmpty());

        QCOMPARE(keyRequests().size(), 1);
        const QString id = sentInstallId();
        QVERIFY2(QRegularExpression(QStringLiteral("^d\\d+$")).match(id).hasMatch(), qPrintable(id));
        QCOMPARE(secureValue(kIdEntry), std::optional<QString>(id));
        QCOMPARE(secureValue(kKeyEntry), std::optional<QString>(key));
        QVERIFY(!Preferences::current()->contains(kKeyEntry));
        QVERIFY(!Preferences::current()->contains(kIdEntry));
        QCOMPARE(test::secretToolLookup(m_plugins.service, kKeyEntry), std::optional<QString>(key));
        // Nothing was stored before, so the database is kept.
        QVERIFY(QFile::exists(LocalDb::databasePath()));

        // A stored passphrase answers without asking the platform.
        QCOMPARE(qv::test::waitFor(provider.getOrFetchKey()).text(), key);
        QCOMPARE(keyRequests().size(), 1);
    }

    void reply_data()
    {
        QTest::addColumn<int>("http");
        QTest::addColumn<QString>("body"); // JSON text, or any text with json = false
        QTest::addColumn<bool>("json");
        QTest::addColumn<QString>("key");   // the passphrase on success
        QTest::addColumn<QString>("error"); // the failure's text form otherwise

        QTest::newRow("status 200") << 200 << R"({"status":200,"data":{"key":"k-200"}})" << true << "k-200"
                                    << "";
        QTest::newRow("status \"200\"") << 200 << R"({"status":"200","data":{"key":"k'\"x"}})" << true << "k'\"x"
                                        << "";
        QTest::newRow("403 with message") << 200 << R"({"status":403,"message":"Forbidden"})" << true << ""
                                          << "Exception: Forbidden";
        QTest::newRow("403 without message") << 200 << R"({"status":403})" << true << ""
                                             << "Exception: Sync key request failed";
        QTest::newRow("status 200.0 text") << 200 << R"({"status":" 200","data":{"key":"k"}})" << true << ""
                                           << "Exception: Sync key request failed";
        QTest::newRow("empty key") << 200 << R"({"status":"200","data":{"key":""}})" << true << ""
                                   << "Exception: Server returned empty sync key";
        QTest::newRow("no data") << 200 << R"({"status":200})" << true << ""
                                 << "Exception: Server returned empty sync key";
        QTest::newRow("key not text") << 200 << R"({"status":200,"data":{"key":12}})" << true << ""
                                      << "\"key\" is not a text";
        QTest::newRow("not JSON") << 200 << "<html>oops</html>" << false << ""
                                  << "Exception: The sync key reply is not a JSON object";
    }
    void reply()
    {
        QFETCH(int, http);
        QFETCH(QString, body);
        QFETCH(bool, json);
        QFETCH(QString, key);
        QFETCH(QString, error);
        if (json)
            m_platform.failNext(kRoute, http, SamplePlatform::Body::json, *json::parseObject(body.toUtf8()));
        else
            m_platform.failNext(kRoute, http, SamplePlatform::Body::html, body);

        SyncKeyProvider provider(&m_stack->api);
        if (!key.isEmpty()) {
            QCOMPARE(qv::test::waitFor(provider.getOrFetchKey()).text(), key);
            QCOMPARE(secureValue(kKeyEntry), std::optional<QString>(key));
            return;
        }
        try {
            qv::test::waitFor(provider.getOrFetchKey());
            QFAIL("a failed reply gave a passphrase");
        } catch (const AppError &e) {
            QCOMPARE(e.text(), error);
        } catch (const std::exception &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
        }
        QCOMPARE(secureValue(kKeyEntry), std::nullopt);
        // The id stays and is sent again by the next request.
        const QString id = sentInstallId();
        QCOMPARE(secureValue(kIdEntry), std::optional<QString>(id));
        QVERIFY(!qv::test::waitFor(provider.getOrFetchKey()).isEmpty());
        QCOMPARE(sentInstallId(1), id);
    }

    // A failing secure store passes its failure up; nothing goes to the preference store instead.
    void secureStoreFailurePassesUp()
    {
        SyncKeyProvider provider(&m_stack->api);
        m_plugins.secure->failWrites = true;
        try {
            qv::test::waitFor(provider.getOrFetchKey());
            QFAIL("a passphrase was handed out without being stored");
        } catch (const DataException &e) {
            QVERIFY2(e.message().contains(QStringLiteral("write refused")), qPrintable(e.text()));
        }
        QVERIFY(!Preferences::current()->contains(kKeyEntry));
        QVERIFY(!Preferences::current()->contains(kIdEntry));
        QCOMPARE(keyRequests().size(), 0); // the id could not be stored: nothing was asked

        m_plugins.secure->failWrites = false;
        m_plugins.secure->failReads = true;
        QVERIFY_THROWS_EXCEPTION(DataException, qv::test::waitFor(provider.getOrFetchKey()));
        QCOMPARE(keyRequests().size(), 0);

        // clear never fails, and still empties the preference store.
        m_plugins.secure->failReads = false;
        qv::test::waitFor(provider.getOrFetchKey());
        Preferences::current()->setValue(kIdEntry, QStringLiteral("d1"));
        m_plugins.secure->failRemoves = true;
        qv::test::waitFor(provider.clear());
        QVERIFY(!Preferences::current()->contains(kIdEntry));
        QVERIFY(secureValue(kKeyEntry).has_value()); // the store refused the deletion
    }

    // With every request-log switch on, the issued passphrase still appears in no log line.
    void passphraseNeverLogged()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("qv.*.debug=true"));
        g_logLines.clear();
        g_previousHandler = qInstallMessageHandler(captureLog);
        SyncKeyProvider provider(&m_stack->api);
        QString key;
        try {
            key = qv::test::waitFor(provider.getOrFetchKey()).text();
        } catch (...) {}
        qInstallMessageHandler(g_previousHandler);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!key.isEmpty());
        QVERIFY(!g_logLines.isEmpty()); // the log was on
        for (const QString &line : std::as_const(g_logLines))
            QVERIFY2(!line.contains(key), qPrintable(line));
    }

    void transportFailurePassesUp()
    {
        m_platform.failNext(kRoute, 500);
        SyncKeyProvider provider(&m_stack->api);
        QVERIFY_THROWS_EXCEPTION(DioError, qv::test::waitFor(provider.getOrFetchKey()));
        QCOMPARE(secureValue(kKeyEntry), std::nullopt);
    }

    // A stored empty passphrase counts as none; the new one differs from it, so the database
    // keyed with the old one goes.
    void changedKeyDestroysTheDatabaseSameKeyKeepsIt()
    {
        SyncKeyProvider provider(&m_stack->api);
        const QString key = qv::test::waitFor(provider.getOrFetchKey()).text();
        createDatabase(key);

        // The platform issues the same passphrase for the same id: the database stays.
        QCOMPARE(qv::test::waitFor(provider.refreshFromServer()).text(), key);
        QVERIFY(QFile::exists(LocalDb::databasePath()));
        QVERIFY(qv::test::waitFor(LocalDb::open(key)) != nullptr);
        qv::test::waitFor(LocalDb::close());

        setSecure(kKeyEntry, QString());
        const QString again = qv::test::waitFor(provider.getOrFetchKey()).text();
        QCOMPARE(again, key);
        QVERIFY(!QFile::exists(LocalDb::databasePath())); // "" differed from the issued key

        createDatabase(key);
        setSecure(kIdEntry, QStringLiteral("d17000000000000001234"));
        const QString other = qv::test::waitFor(provider.refreshFromServer()).text();
        QVERIFY(other != key);
        QVERIFY(!QFile::exists(LocalDb::databasePath()));
        QVERIFY(!LocalDb::isOpen());
    }

    void valuesLeftInPreferencesMoveToSecureStorage()
    {
        Preferences::current()->setValue(kKeyEntry, QStringLiteral("legacy passphrase"));
        Preferences::current()->setValue(kIdEntry, QStringLiteral("d1234567"));
        SyncKeyProvider provider(&m_stack->api);
        QCOMPARE(qv::test::waitFor(provider.getOrFetchKey()).text(), QStringLiteral("legacy passphrase"));
        QCOMPARE(keyRequests().size(), 0);
        QCOMPARE(secureValue(kKeyEntry), std::optional<QString>(QStringLiteral("legacy passphrase")));
        QVERIFY(!Preferences::current()->contains(kKeyEntry));

        // The id moves when it is first needed.
        QVERIFY(qv::test::waitFor(SecureStorage::current()->remove(kKeyEntry)).ok);
        qv::test::waitFor(provider.getOrFetchKey());
        QCOMPARE(sentInstallId(), QStringLiteral("d1234567"));
        QCOMPARE(secureValue(kIdEntry), std::optional<QString>(QStringLiteral("d1234567")));
        QVERIFY(!Preferences::current()->contains(kIdEntry));
    }

    void clearForgetsBothAndTheNextFetchUsesANewId()
    {
        SyncKeyProvider provider(&m_stack->api);
        const QString first = qv::test::waitFor(provider.getOrFetchKey()).text();
        const QString firstId = sentInstallId();
        Preferences::current()->setValue(kKeyEntry, QStringLiteral("stale"));

        qv::test::waitFor(provider.clear());
        QCOMPARE(secureValue(kKeyEntry), std::nullopt);
        QCOMPARE(secureValue(kIdEntry), std::nullopt);
        QVERIFY(!Preferences::current()->contains(kKeyEntry));

        const QString second = qv::test::waitFor(provider.getOrFetchKey()).text();
        QCOMPARE(keyRequests().size(), 2);
        QVERIFY(sentInstallId(1) != firstId);
        QVERIFY(second != first);
        // Clearing twice is harmless.
        qv::test::waitFor(provider.clear());
        qv::test::waitFor(provider.clear());
    }

    // Overlapping first calls share one fetch: one id, one request, one passphrase.
    void overlappingFirstCallsShareOneFetch()
    {
        createDatabase(QStringLiteral("any"));
        m_platform.delayNext(kRoute, 300);
        SyncKeyProvider provider(&m_stack->api);
        QString a, b;
        auto first = [&]() -> QCoro::Task<void> { a = (co_await provider.getOrFetchKey()).text(); };
        auto second = [&]() -> QCoro::Task<void> { b = (co_await provider.getOrFetchKey()).text(); };
        auto both = [&]() -> QCoro::Task<void> {
            auto t1 = first();
            auto t2 = second();
            co_await t1;
            co_await t2;
        };
        qv::test::waitFor(both());
        QVERIFY(!a.isEmpty());
        QCOMPARE(a, b);
        QCOMPARE(keyRequests().size(), 1);
        QCOMPARE(secureValue(kKeyEntry), std::optional<QString>(a));
        QVERIFY(QFile::exists(LocalDb::databasePath()));
    }

    // A sign-out while the passphrase read still waits for the secure store: that read never
    // resumes into the next session. It ends as the ended session's, having asked the
    // platform nothing and written nothing; the next session reads for itself and fetches the
    // one passphrase.
    void signOutWhileReadPendingLeavesTheNextSessionAlone()
    {
        createDatabase(QStringLiteral("any"));
        SyncKeyProvider provider(&m_stack->api);
        SyncService sync(&m_stack->api, &provider);
        auto gate = std::make_shared<Completion>();
        m_plugins.secure->holdReads = gate;
        const int readsBefore = m_plugins.secure->reads;

        bool firstEnded = false;
        std::optional<QString> first;
        QString second;
        auto firstCall = [&]() -> QCoro::Task<void> {
            try {
                first = (co_await provider.getOrFetchKey()).text();
            } catch (const SyncSessionEnded &) {
                firstEnded = true;
            }
        };
        auto running = firstCall();
        QCOMPARE(m_plugins.secure->reads, readsBefore + 1); // held at the secure store

        qv::test::waitFor(sync.closeForSignOut());
        auto secondCall = [&]() -> QCoro::Task<void> { second = (co_await provider.getOrFetchKey()).text(); };
        auto next = secondCall();
        QCOMPARE(m_plugins.secure->reads, readsBefore + 2); // its own read, not the old one's
        m_plugins.secure->holdReads.reset();
        gate->complete();
        auto both = [&]() -> QCoro::Task<void> {
            co_await running;
            co_await next;
        };
        qv::test::waitFor(both());

        QVERIFY(firstEnded);
        QVERIFY(!first);
        QVERIFY(!second.isEmpty());
        QCOMPARE(keyRequests().size(), 1);
        QCOMPARE(secureValue(kKeyEntry), std::optional<QString>(second));
        QCOMPARE(secureValue(kIdEntry), std::optional<QString>(sentInstallId()));
        QVERIFY(QFile::exists(LocalDb::databasePath()));
    }

    void installIdForm_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<quint64>("random");
        QTest::addColumn<QString>("id");
        // h = (m ^ m>>17 ^ m<<13) & 0x7fffffff, in unsigned arithmetic (m<<13 overflows 63 bits).
        QTest::newRow("no random bits") << qint64(1718000000123456) << quint64(0) << "d17180000001234561857210269";
        QTest::newRow("all random bits") << qint64(1718000000123456) << ~quint64(0) << "d1718000000123456290269085";
        QTest::newRow("zero") << qint64(0) << quint64(0) << "d00";
    }
    void installIdForm()
    {
        QFETCH(qint64, micros);
        QFETCH(quint64, random);
        QFETCH(QString, id);
        QCOMPARE(SyncKeyProvider::installIdFrom(micros, random), id);
    }

    void newIdsComeFromTheClockAndARandomSource()
    {
        FixedClock clock(QDateTime(QDate(2024, 6, 10), QTime(6, 13, 20, 123), Qt::UTC));
        Clock::setInstance(&clock);
        const QString prefix = QStringLiteral("d%1").arg(clock.now().toMSecsSinceEpoch() * 1000);
        QSet<QString> ids;
        for (int i = 0; i < 8; ++i) {
            const QString id = SyncKeyProvider::randomInstallId();
            QVERIFY2(id.startsWith(prefix), qPrintable(id));
            QVERIFY(id.size() > prefix.size() && id.size() <= prefix.size() + 10);
            ids << id;
        }
        QVERIFY(ids.size() > 1); // the same microsecond still gives different ids
        Clock::setInstance(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestSyncKeyProvider)
#include "tst_sync_key_provider.moc"
