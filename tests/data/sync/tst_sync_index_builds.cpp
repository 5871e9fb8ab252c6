// Index builds of the local copy against the sample platform, with real SQLCipher files: a
// failed build costs no rows and is built later, and the event loop never waits for a build.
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

namespace {

QStringList &consoleLines()
{
    static QStringList lines;
    return lines;
}

void sink(const QString &line) { consoleLines() << line; }

qint64 scalar(const QString &sql, const QVariantList &params = {})
{
    return LocalDb::instance().select(sql, params).first().value(0).toLongLong();
}

void setCompany(const QString &company)
{
    const LoginModel user = LoginModel::fromJson(
        QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", company}}}});
    qv::test::waitFor(setUser(user));
}

QString failureOf(QCoro::Task<void> task)
{
    try {
        qv::test::waitFor(std::move(task));
    } catch (...) {
        return failureText(std::current_exception());
    }
    return QString();
}

// Every index of the two tables as the copy holds them: name → definition.
QMap<QString, QString> indexesHeld()
{
    QMap<QString, QString> out;
    for (const auto &row : LocalDb::instance().select("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name "
                                                      "IN ('qv_l_stk', 'qv_l_veh') AND sql IS NOT NULL"))
        out.insert(row.value("name").toString(), row.value("sql").toString());
    return out;
}

// The same as the schema and the search indexes define them, from a new file.
QMap<QString, QString> indexesDefined()
{
    QTemporaryDir dir;
    std::unique_ptr<SqliteConnection> db = SqliteConnection::open(dir.filePath("reference.db"));
    db->key("reference");
    LocalSchema::migrate(*db);
    for (const QString &table : {SyncTable::parts().table, SyncTable::vehicles().table})
        for (const QString &statement : SearchIndexes::createStatements(table))
            db->execute(statement);
    QMap<QString, QString> out;
    for (const auto &row : db->select("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name "
                                      "IN ('qv_l_stk', 'qv_l_veh') AND sql IS NOT NULL"))
        out.insert(row.value("name").toString(), row.value("sql").toString());
    return out;
}

} // namespace

class TestSyncIndexBuilds : public QObject
{
    Q_OBJECT

private:
    SamplePlatform m_platform;
    std::unique_ptr<ApiTestStack> m_stack;
    std::unique_ptr<SyncKeyProvider> m_keys;
    std::unique_ptr<SyncService> m_sync;

    QJsonArray bodies(const QString &path)
    {
        QJsonArray out;
        for (const QJsonValue &r : m_platform.requests(QStringLiteral("/api/v1") + path))
            out.append(r.toObject().value("json"));
        return out;
    }
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!m_sync->isSyncRunning(), 60000); }
    // Where a build of set-aside indexes runs.
    static void buildRuns()
    {
        QTest::addColumn<bool>("atOpening");
        QTest::newRow("at an opening") << true;
        QTest::newRow("after a synchronisation") << false;
    }
    // After a sign-out that ended a build: the next sign-in opens the copy and builds every
    // index left, and the rows are all there.
    void signInBuildsTheRest(qint64 parts)
    {
        setTestToken(m_platform.operatorToken());
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        waitIdle();
        QCOMPARE(indexesHeld(), indexesDefined());
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_meta WHERE k LIKE 'deferred%'"), 0);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), parts);
    }
    // A large copy whose parts' indexes are set aside, as a first synchronisation of a large
    // yard that did not finish leaves it.
    void largeCopyWithoutPartsIndexes(int rows = 60000)
    {
        LocalDb &db = LocalDb::instance();
        db.transaction([&db, rows] {
            DeferredIndexes::setAside(db, "qv_l_stk");
            db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO qv_l_stk(sid, tag, nm, refs, mk, md, vr, loc, avail, inv, act, qty, p1, vid, u_at) "
                       "SELECT 1000000 + i, 'QV' || (i * 7919 % 1000003), 'Peça ' || (i * 104729 % 100003), "
                       "'REF-' || (i * 15485863 % 1000003), 'Marca ' || (i % 97), 'Modelo ' || (i % 1013), "
                       "'Versão ' || (i % 37), 'A' || (i % 211), 1 + i % 4, i % 2, i % 3, i % 9, i * 0.37, i % 5000, "
                       "printf('2030-01-%02dT00:00:%02d.%03dZ', 1 + i % 28, i % 60, i % 1000) FROM n",
                       {rows});
        });
    }
    // A ready service with a full copy and no request recorded.
    void fullCopy()
    {
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        waitIdle();
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 450);
        m_platform.clearRequests();
    }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QVERIFY(installTestPreferences());
        QVERIFY2(m_platform.start(), qPrintable(m_platform.errorString()));
        m_stack = std::make_unique<ApiTestStack>(m_platform.apiBaseUrl());
        m_keys = std::make_unique<SyncKeyProvider>(&m_stack->api);
    }

    void init()
    {
        m_platform.reset();
        setTestToken(m_platform.operatorToken());
        setCompany(QStringLiteral("7"));
        ReadWorker::reset();
        qv::test::waitFor(LocalDb::destroy());
        qv::test::waitFor(m_keys->clear());
        SyncService::autoMinutesSetting.remove();
        m_sync = std::make_unique<SyncService>(&m_stack->api, m_keys.get());
        consoleLines().clear();
    }

    void cleanup()
    {
        if (m_sync)
            waitIdle();
        m_sync.reset();
    }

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
            QCOMPARE(failureOf([](QCoro::Task<PartsSearchResult> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(search))),
                     ReadWorker::Closed().text());
        QCOMPARE(failureOf([](QCoro::Task<qint64> t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(searches.front()))),
                 ReadWorker::Closed().text());
        if (opening)
            QVERIFY(!qv::test::waitFor(std::move(*opening)));
        if (run)
            QCOMPARE(failureOf(std::move(*run)), QStringLiteral("Exception: Local cache not ready"));
        QVERIFY(consoleLines().filter("could not build the indexes").isEmpty());

        signInBuildsTheRest(parts);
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
        QVERIFY2(!consoleLines().filter(QRegularExpression("could not build the indexes of qv_l_stk: SqliteException\\(13\\)")).isEmpty(),
                 qPrintable(consoleLines().join('\n')));
        QCOMPARE(qv::test::waitFor(PartsRepo::count()), 60450);
        qv::test::waitFor(m_sync->closeForSignOut());
        disk.unmount();
        qv::test::waitFor(LocalDb::destroy());
    }
};

QTEST_GUILESS_MAIN(TestSyncIndexBuilds)
#include "tst_sync_index_builds.moc"
