// Index builds of the local copy against the sample platform, with real SQLCipher files: a
// failed build costs no rows and is built later, and a full disk is named.
#include "data/local/deferred_indexes.h"
#include "data/local/local_db.h"
#include "data/local/local_schema.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "data/local/sqlite_connection.h"
#include "data/sync/sync_key_provider.h"
#include "data/sync/sync_row_mapping.h"
#include "data/sync/sync_service.h"
#include "support/api_test_stack.h"
#include "support/loop_watch.h"
#include "support/sample_platform.h"
#include "support/small_disk.h"
#include "support/sync_fixture.h"
#include "support/wait_for.h"
#include "utils/console.h"
#include "utils/shared_pref_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;
using namespace qv::test;

class TestSyncIndexBuilds : public QObject, SyncFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startPlatform(); }
    void init() { freshService(); }
    void cleanup() { endService(); }

    void cleanupTestCase()
    {
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
    }

    // A failed index build costs no rows: the phase ends with its cursor and end time, the
    // vehicles and the reconcile run, the failure is shown, and the indexes stay set aside
    // until the next synchronisation (incremental or full) or opening builds them.
    void aFailedIndexBuildCostsNoRows_data()
    {
        QTest::addColumn<QString>("next");
        QTest::newRow("next incremental sync") << "incremental";
        QTest::newRow("next full sync") << "full";
        QTest::newRow("next opening") << "opening";
    }
    void aFailedIndexBuildCostsNoRows()
    {
        QFETCH(QString, next);
        const QMap<QString, QString> defined = indexesDefined();
        QVERIFY(defined.contains("ix_stk_tag"));
        // The first page waits until it is let go, so the parts are seen being written without
        // their indexes.
        m_platform.holdNext("/api/v1/sync/parts", "POST");
        QVERIFY(qv::test::waitFor(m_sync->ensureReady())); // starts the first (full) run
        QTRY_VERIFY_WITH_TIMEOUT(!indexesHeld().contains("ix_stk_tag"), 30000);
        QVERIFY(m_sync->status().running() && m_sync->status().phase() == u"parts");
        // A table of an index's name makes that index's build fail, as running out of memory did.
        LocalDb::instance().execute("CREATE TABLE ix_stk_tag(x)");
        QTRY_VERIFY_WITH_TIMEOUT(!bodies("/sync/parts").isEmpty(), 30000);
        QCOMPARE(m_platform.release("/api/v1/sync/parts"), 1);
        waitIdle();

        // The operator reads what happened and what follows; the console has the technical text.
        const QString error = m_sync->status().lastError().value_or(QString());
        QCOMPARE(error, indexBuildFailureText(nullptr));
        QVERIFY(!error.contains("ix_stk_tag"));
        QCOMPARE(consoleLines().filter("[sync] could not build the indexes of qv_l_stk: ").size(), 1);
        QCOMPARE(consoleLines().filter("there is already a table named ix_stk_tag").size(), 1);
        QVERIFY(consoleLines().filter("syncParts FAILED").isEmpty());
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 450);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_veh"), 60);
        QCOMPARE(bodies("/sync/reconcile").size(), 2);
        LocalDb &db = LocalDb::instance();
        QVERIFY(db.meta("parts_last_sync_at").has_value());
        QVERIFY(db.meta("parts_cursor").has_value());
        QVERIFY(db.meta("vehicles_last_sync_at").has_value());
        QVERIFY(m_sync->status().lastSyncAt().has_value());
        QVERIFY(db.meta("deferred_indexes_qv_l_stk").has_value());
        QVERIFY(!m_sync->preparation().active);

        if (next == u"opening") {
            // An opening whose build fails again opens the copy all the same, without the
            // indexes, and shows why.
            qv::test::waitFor(m_sync->closeForSignOut());
            setTestToken(m_platform.operatorToken());
            QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
            QCOMPARE(m_sync->status().lastError().value_or(QString()), indexBuildFailureText(nullptr));
            QVERIFY(LocalDb::instance().meta("deferred_indexes_qv_l_stk").has_value());
            QCOMPARE(qv::test::waitFor(PartsRepo::count()), 450);
        }
        LocalDb::instance().execute("DROP TABLE ix_stk_tag");
        m_platform.clearRequests();
        if (next == u"opening") {
            qv::test::waitFor(m_sync->closeForSignOut());
            setTestToken(m_platform.operatorToken());
            QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
            QVERIFY(!m_sync->isSyncRunning()); // nothing to fetch again
        } else {
            qv::test::waitFor(m_sync->syncParts(next == u"full"));
        }
        waitIdle();
        QCOMPARE(indexesHeld(), defined);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_meta WHERE k LIKE 'deferred%'"), 0);
        QVERIFY(!m_sync->status().lastError().has_value());
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 450);
    }

    // A build that fails for want of disk space says so, and what to do, in the
    // application's words; the console keeps SQLite's text. The copy opens all the same.
    void aFullDiskIsNamed()
    {
        // The copy's folder on a disk of its own, made before the copy is.
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
        qv::test::SmallDisk disk(LocalDb::folderPath());
        if (!disk.mount(256 << 20)) {
            if (disk.notPermitted())
                QSKIP("mounting a small disk needs root");
            QFAIL(qPrintable(disk.errorString()));
        }
        fullCopy();
        largeCopyWithoutPartsIndexes();
        qv::test::waitFor(m_sync->closeForSignOut());
        // What the files hold now, and a little: the indexes no longer fit.
        qint64 used = 0;
        for (const QFileInfo &file : QDir(LocalDb::folderPath()).entryInfoList(QDir::Files))
            used += file.size();
        QVERIFY(disk.remount(used + (512 << 10)));
        setTestToken(m_platform.operatorToken());
        consoleLines().clear();
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        const QString error = m_sync->status().lastError().value_or(QString());
        QVERIFY2(error.startsWith("Disco cheio: ") && error.contains("Liberte espaço no disco"), qPrintable(error));
        QVERIFY(!error.contains("SqliteException") && !error.contains("CREATE INDEX"));
        QVERIFY2(!consoleLines()
                      .filter(QRegularExpression("could not build the indexes of qv_l_stk: SqliteException\\(13\\)"))
                      .isEmpty(),
                 qPrintable(consoleLines().join('\n')));
        QCOMPARE(qv::test::waitFor(PartsRepo::count()), 60450);
        qv::test::waitFor(m_sync->closeForSignOut());
        disk.unmount();
        qv::test::waitFor(LocalDb::destroy());
    }
};

QTEST_GUILESS_MAIN(TestSyncIndexBuilds)
#include "tst_sync_index_builds.moc"
