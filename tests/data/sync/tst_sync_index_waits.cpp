// Index builds of a large local copy against the sample platform, with real SQLCipher files:
// the event loop never waits for a build, and neither the counts shown nor a sign-out wait for
// the searches running meanwhile.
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

class TestSyncIndexWaits : public QObject, SyncFixture
{
    Q_OBJECT

private:
    // Where a build of set-aside indexes runs.
    static void buildRuns()
    {
        QTest::addColumn<bool>("atOpening");
        QTest::newRow("at an opening") << true;
        QTest::newRow("after a synchronisation") << false;
    }
    void signInBuildsTheRest(qint64 parts)
    {
        setTestToken(m_platform.operatorToken());
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        waitIdle();
        QCOMPARE(indexesHeld(), indexesDefined());
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_meta WHERE k LIKE 'deferred%'"), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), parts);
    }

private Q_SLOTS:
    void initTestCase() { startPlatform(); }
    void init() { freshService(); }
    void cleanup() { endService(); }

    void cleanupTestCase()
    {
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
    }

    // The event loop never waits for an index build: a screen's readiness check and a
    // sign-out in the middle of one answer at once, whether the build runs at an opening or
    // after a synchronisation's pages. The sign-out ends the build between two indexes; the
    // next opening builds the rest.
    void theEventLoopNeverWaitsForAnIndexBuild_data() { buildRuns(); }
    void theEventLoopNeverWaitsForAnIndexBuild()
    {
        QFETCH(bool, atOpening);
        fullCopy();
        largeCopyWithoutPartsIndexes();
        if (atOpening) {
            qv::test::waitFor(m_sync->closeForSignOut());
            setTestToken(m_platform.operatorToken());
        }
        consoleLines().clear();

        qv::test::LoopWatch watch;
        std::optional<QCoro::Task<bool>> opening;
        std::optional<QCoro::Task<void>> run;
        if (atOpening)
            opening.emplace(m_sync->ensureReady());
        else
            run.emplace(m_sync->syncParts(false));
        QTRY_VERIFY_WITH_TIMEOUT(m_sync->preparation().active, 20000);
        QTest::qWait(300);
        QVERIFY(m_sync->preparation().active);
        QCoro::Task<bool> check = m_sync->ensureReady(); // a screen opened meanwhile
        qv::test::waitFor(m_sync->closeForSignOut());
        const qint64 stall = watch.worstStallMs();
        QVERIFY2(stall < 100, qPrintable(QStringLiteral("the event loop stalled %1 ms").arg(stall)));
        QVERIFY(!LocalDb::isOpen());
        QVERIFY(!m_sync->preparation().active);
        if (opening)
            QVERIFY(!qv::test::waitFor(std::move(*opening))); // the session ended
        if (run)
            QCOMPARE(failureOf(std::move(*run)), QStringLiteral("Exception: Local cache not ready"));
        const bool checked = qv::test::waitFor(std::move(check));
        QCOMPARE(checked, !atOpening); // ready when the build ran after the pages
        QVERIFY(consoleLines().filter("could not build the indexes").isEmpty());

        signInBuildsTheRest(60450);
    }

    // The screens' searches are slow while a large table has no indexes, and the read
    // worker runs them one after the other. Neither the counts shown meanwhile nor a
    // sign-out wait for them: the counts equal the rows stored while a search holds the
    // worker, and a sign-out stops the index being built and the search running, drops the
    // searches waiting, and ends without either finishing. The next sign-in builds the rest.
    void neitherCountsNorSignOutWaitForTheSearches_data() { buildRuns(); }
    void neitherCountsNorSignOutWaitForTheSearches()
    {
        QFETCH(bool, atOpening);
        fullCopy();
        largeCopyWithoutPartsIndexes(100000);
        const qint64 parts = scalar("SELECT COUNT(*) FROM qv_l_stk");
        const qint64 vehicles = scalar("SELECT COUNT(*) FROM qv_l_veh");
        if (atOpening) {
            qv::test::waitFor(m_sync->closeForSignOut());
            setTestToken(m_platform.operatorToken());
        }
        consoleLines().clear();

        // As soon as the build starts, a search that would take minutes holds the worker,
        // with two more waiting behind it.
        auto started = std::make_shared<QSemaphore>();
        std::vector<QCoro::Task<qint64>> searches;
        std::vector<QCoro::Task<PartsSearchResult>> waiting;
        QObject context;
        connect(m_sync.get(), &SyncService::preparationChanged, &context, [&] {
            if (!m_sync->preparation().active || !searches.empty())
                return;
            const std::function<qint64(const ReadWorker::Select &)> slow = [started](const ReadWorker::Select &select) {
                started->release();
                return select("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000000000) "
                              "SELECT COUNT(*) FROM n",
                              {})
                    .first()
                    .value(0)
                    .toLongLong();
            };
            searches.push_back(ReadWorker::run<qint64>(slow));
            for (const QString &text : {QStringLiteral("Peça 1"), QStringLiteral("REF-2")}) {
                PartsQuery query;
                query.text = text;
                waiting.push_back(PartsRepo::search(query));
            }
        });
        std::optional<QCoro::Task<bool>> opening;
        std::optional<QCoro::Task<void>> run;
        if (atOpening)
            opening.emplace(m_sync->ensureReady());
        else
            run.emplace(m_sync->syncParts(false));
        QTRY_VERIFY_WITH_TIMEOUT(started->available() == 1, 30000);
        QTRY_COMPARE(m_sync->preparation().parts.value_or(-1), parts);
        QCOMPARE(m_sync->preparation().vehicles.value_or(-1), vehicles);
        QVERIFY(m_sync->preparation().active);
        QVERIFY(!searches.front().isReady());

        QCoro::Task<void> signOut = m_sync->closeForSignOut();
        QTRY_VERIFY(signOut.isReady());
        QVERIFY(!LocalDb::isOpen());
        QVERIFY(!m_sync->preparation().active);
        for (QCoro::Task<PartsSearchResult> &search : waiting)
            QCOMPARE(failureOf(
                         [](QCoro::Task<PartsSearchResult> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(search))),
                     ReadWorker::Closed().text());
        QCOMPARE(
            failureOf([](QCoro::Task<qint64> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(searches.front()))),
            ReadWorker::Closed().text());
        if (opening)
            QVERIFY(!qv::test::waitFor(std::move(*opening)));
        if (run)
            QCOMPARE(failureOf(std::move(*run)), QStringLiteral("Exception: Local cache not ready"));
        QVERIFY(consoleLines().filter("could not build the indexes").isEmpty());

        signInBuildsTheRest(parts);
    }
};

QTEST_GUILESS_MAIN(TestSyncIndexWaits)
#include "tst_sync_index_waits.moc"
