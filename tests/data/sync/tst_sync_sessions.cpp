// The inventory synchronisation against the sample platform, with real SQLCipher files and
// the real secure store, across sessions: the company check, a sign-out or the service's end
// while a run waits, and when the files may be destroyed.
#include "data/images/image_cache_service.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_row_mapping.h"
#include "data/sync/sync_service.h"
#include "di/get_it.h"
#include "platform/secure_storage.h"
#include "support/sample_platform.h"
#include "support/sqlcipher_shell.h"
#include "support/sync_fixture.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;
using namespace qv::test;

class TestSyncSessions : public QObject, SyncFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startPlatform(); }
    void init() { freshService(); }
    void cleanup() { endService(); }

    // A user of another company never sees this copy: it is destroyed and rebuilt, the
    // photo-source table with it.
    void otherCompanyRebuildsTheCopy()
    {
        fullCopy();
        LocalDb &db = LocalDb::instance();
        QCOMPARE(db.meta(SyncService::companyMetaKey), std::optional<QString>("7"));
        db.execute("INSERT INTO qv_l_stk(sid, nm) VALUES(999999, 'só desta empresa')");
        db.execute("INSERT INTO qv_l_wasabi(src_url, kind, owner_id) VALUES('http://x/1.png', 'stk', 1)");

        setCompany(QStringLiteral("7"));
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid = 999999"), 1); // same company: kept

        // Signing out closes the copy: the next user's screens cannot read it before their
        // readiness check (a read fails instead of counting the other company's parts).
        qv::test::waitFor(m_sync->closeForSignOut());
        setCompany(QStringLiteral("8"));
        QVERIFY_THROWS_EXCEPTION(StateError, qv::test::waitFor(PartsRepo::count()));
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid = 999999"), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_wasabi"), 0);
        waitIdle(); // the rebuild of the new company's copy
        QCOMPARE(LocalDb::instance().meta(SyncService::companyMetaKey), std::optional<QString>("8"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 450);
    }

    // A sign-out while pages are still coming in closes the copy under the run: the run stops
    // with an error instead of writing into a closed handle, and the next readiness check
    // opens the copy again.
    void signOutDuringARunStopsIt()
    {
        fullCopy();
        m_platform.holdNext(QStringLiteral("/api/v1/sync/parts"), QStringLiteral("POST"));
        QCoro::Task<void> run = m_sync->syncParts(true);
        QTRY_VERIFY_WITH_TIMEOUT(!bodies("/sync/parts").isEmpty(), 30000);
        qv::test::waitFor(m_sync->closeForSignOut());
        QCOMPARE(m_platform.release(QStringLiteral("/api/v1/sync/parts")), 1); // its answer comes after the sign-out
        QVERIFY(!LocalDb::isOpen());
        QVERIFY(!m_sync->isSyncRunning());
        QVERIFY(!m_sync->status().running());
        QCOMPARE(failureOf(std::move(run)), QStringLiteral("Exception: Local cache not ready"));
        QCOMPARE(bodies("/sync/parts").size(), 1); // nothing asked after the sign-out
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        waitIdle();
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 450);
    }

    // The service goes (the application shuts down, a test's teardown) while a readiness
    // check or a run of it waits for the platform: the wait ends without touching it, and
    // neither opens the copy nor asks the platform again.
    void serviceGoneWhileItWaits_data()
    {
        QTest::addColumn<QString>("waitingFor");
        QTest::newRow("a readiness check, the passphrase") << "/sync/key";
        QTest::newRow("a run, a parts page") << "/sync/parts";
    }
    void serviceGoneWhileItWaits()
    {
        QFETCH(QString, waitingFor);
        const bool run = waitingFor == u"/sync/parts";
        if (run)
            fullCopy();
        m_platform.holdNext("/api/v1" + waitingFor);
        std::optional<QCoro::Task<bool>> check;
        std::optional<QCoro::Task<void>> syncing;
        if (run)
            syncing.emplace(m_sync->syncParts(true));
        else
            check.emplace(m_sync->ensureReady());
        QTRY_VERIFY_WITH_TIMEOUT(!m_platform.requests("/api/v1" + waitingFor).isEmpty(), 30000);
        m_sync.reset();
        const qsizetype asked = m_platform.requests().size();
        QCOMPARE(m_platform.release("/api/v1" + waitingFor), 1);
        if (run)
            QCOMPARE(failureOf(std::move(*syncing)), QStringLiteral("Exception: Local cache not ready"));
        else
            QVERIFY(!qv::test::waitFor(std::move(*check)));
        QCOMPARE(LocalDb::isOpen(), run);
        QCOMPARE(m_platform.requests().size(), asked);
    }

    // Operator A signs out while A's run waits for the platform and B (another company)
    // signs in at once: A's run stops at that wait, touching neither B's copy nor the
    // platform again; B's copy holds only B's rows and B's requests carry only B's ids.
    void runStaysInItsSession_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("a parts page") << "/sync/parts";
        QTest::newRow("the reconcile") << "/sync/reconcile";
    }
    void runStaysInItsSession()
    {
        QFETCH(QString, during);
        fullCopy();
        QString tokenB;
        for (const QJsonValue &a : m_platform.accounts())
            if (a["email"].toString() == u"norte@pecas-norte.pt")
                tokenB = a["access_token"].toString();
        QVERIFY(!tokenB.isEmpty());
        const bool full = during == u"/sync/reconcile";
        if (!full) // two pages of changes for A's incremental run
            m_platform.control("POST", "/inventory/touch", QJsonObject{{"kind", "parts"}, {"ids", range(10001, 250)}});
        // A's answer comes once B's run is done (B's copy is small), when it could do the most
        // harm: write A's page into B's copy, or reconcile B's copy with B's token.
        m_platform.holdNext("/api/v1" + during);
        QCoro::Task<void> runA = m_sync->syncParts(full);
        QTRY_VERIFY_WITH_TIMEOUT(!bodies(during).isEmpty(), 30000);

        qv::test::waitFor(m_sync->closeForSignOut());
        m_platform.clearRequests();
        setTestToken(tokenB);
        setCompany(QStringLiteral("8"));
        QVERIFY(qv::test::waitFor(m_sync->ensureReady())); // B's copy is rebuilt from B's company
        waitIdle();
        QCOMPARE(m_platform.release("/api/v1" + during), 1);
        QCOMPARE(failureOf(std::move(runA)), QStringLiteral("Exception: Local cache not ready"));

        QCOMPARE(LocalDb::instance().meta(SyncService::companyMetaKey), std::optional<QString>("8"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 120);
        QCOMPARE(scalar("SELECT MIN(sid) FROM qv_l_stk"), 60001);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_veh"), 15);
        QCOMPARE(scalar("SELECT MIN(vid) FROM qv_l_veh"), 9001);
        for (const QJsonValue &b : bodies("/sync/parts"))
            QVERIFY2(!b.toObject().contains("since"), "a page of A's incremental run was asked after the sign-out");
        const QJsonArray reconciles = bodies("/sync/reconcile");
        QCOMPARE(reconciles.size(), 2); // B's own, one per table
        for (const QJsonValue &b : reconciles) {
            const bool parts = b["kind"].toString() == u"parts";
            const int first = parts ? 60001 : 9001;
            const QJsonArray ids = b["ids"].toArray();
            QCOMPARE(ids.size(), parts ? 120 : 15);
            for (const QJsonValue &id : ids)
                QVERIFY2(id.toInt() >= first, qPrintable("A's id in B's reconcile: " + QString::number(id.toInt())));
        }
        for (const QJsonValue &r : m_platform.requests())
            QCOMPARE(r["headers"]["auth"].toString(), tokenB);
        QVERIFY(!m_sync->status().lastError().has_value());
        QVERIFY(consoleLines().contains("[sync] run of an ended session stopped: Exception: Local cache not ready"));
    }

    // Only a passphrase that does not fit the file destroys it; other open failures keep
    // the files and are reported.
    void destroyOnlyOnWrongKey()
    {
        // A file keyed with another passphrase than the stored one.
        QVERIFY(test::runSqlcipher(LocalDb::databasePath(), "another key", "CREATE TABLE t(x); INSERT INTO t VALUES(1);").ok());
        QVERIFY(qv::test::waitFor(SecureStorage::current()->write(SyncKeyProvider::keyEntry, "stored key")).ok);
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        QVERIFY(consoleLines().filter("[sync] LocalDb.open failed once (").size() == 1);
        QCOMPARE(m_platform.requests("/api/v1/sync/key").size(), 1); // a fresh passphrase
        waitIdle();
        QCOMPARE(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 't'"), 0);

        // A database path that cannot be opened as a file: reported, nothing deleted.
        m_sync.reset();
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
        QVERIFY(QDir().mkpath(LocalDb::databasePath()));
        QFile keep(LocalDb::databasePath() + "/keep");
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        m_sync = std::make_unique<SyncService>(&m_stack->api, m_keys.get());
        consoleLines().clear();
        QVERIFY(!qv::test::waitFor(m_sync->ensureReady()));
        QVERIFY(m_sync->status().lastError().has_value());
        QVERIFY(!m_sync->status().running());
        QVERIFY(consoleLines().filter("[sync] ensureReady FAILED: ").size() == 1);
        QVERIFY(consoleLines().filter("wiping").isEmpty());
        QVERIFY(QFile::exists(LocalDb::databasePath() + "/keep"));
        QDir(LocalDb::databasePath()).removeRecursively();
    }
};

QTEST_GUILESS_MAIN(TestSyncSessions)
#include "tst_sync_sessions.moc"
