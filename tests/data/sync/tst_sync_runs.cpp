// The inventory synchronisation against the sample platform, with real SQLCipher files and
// the real secure store: what a run does beside the pages (the indexes of a full run, the
// vehicles phase, the reconcile, the photo cleanup), runs that join, readiness and the
// automatic synchronisation's timer.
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

class TestSyncRuns : public QObject, SyncFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startPlatform(); }
    void init() { freshService(); }
    void cleanup() { endService(); }

    // A full run into an empty copy fills each table without its indexes and builds them after
    // the phase's last page, whatever became of the pages (a run stopped by a sign-out leaves
    // that to the next opening); a full run into a filled copy keeps them up to date as it
    // goes. Either way the copy ends with the rows and the indexes it would have had.
    void indexesOfAFullRun_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("intoEmpty");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("parts"); // rows of qv_l_stk at the end
        QTest::newRow("first run") << "" << true << "" << 450;
        QTest::newRow("first run, a page fails") << "page 2 fails" << true
                                                 << "A plataforma não aceitou o pedido de sincronização ou a resposta veio "
                                                    "incompleta."
                                                 << 3;
        QTest::newRow("first run, rows keep moving")
            << "rows move" << true << "Os dados da plataforma mudaram enquanto eram descarregados." << 450;
        QTest::newRow("first run, signed out after a page") << "sign-out" << true << "" << 450;
        QTest::newRow("full run into a filled copy") << "" << false << "" << 450;
    }
    void indexesOfAFullRun()
    {
        QFETCH(QString, fault);
        QFETCH(bool, intoEmpty);
        QFETCH(QString, error);
        QFETCH(int, parts);
        const QMap<QString, QString> defined = indexesDefined();
        QVERIFY(defined.contains("ix_stk_find") && defined.contains("ix_stk_nm") && defined.contains("ix_veh_plate"));
        if (!intoEmpty)
            fullCopy();
        if (fault == u"page 2 fails") {
            m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json,
                                page(partItems(900001, 3, "2099-01-01T00:00:00.000Z"), true, 10));
            m_platform.failNext("/api/v1/sync/parts", 200, SamplePlatform::Body::json,
                                QJsonObject{{"status", 403}, {"message", "Forbidden"}});
        } else if (fault == u"rows move") {
            m_platform.control("POST", "/sync-fault",
                               QJsonObject{{"kind", "parts"},
                                           {"mode", "touch"},
                                           {"page", 1},
                                           {"ids", "first"},
                                           {"times", 3},
                                           {"set", QJsonObject{{"nm", "Depois"}}}});
        } else {
            // The first page waits until it is let go, so the run is seen while it pages; for
            // the sign-out the second page waits too, so the sign-out comes between pages.
            m_platform.holdNext("/api/v1/sync/parts", "POST", fault == u"sign-out" ? 2 : 1);
        }
        std::optional<QCoro::Task<void>> run;
        if (intoEmpty)
            QVERIFY(qv::test::waitFor(m_sync->ensureReady())); // starts the first (full) run
        else
            run.emplace(m_sync->syncParts(true));
        QVERIFY(m_sync->isSyncRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!bodies("/sync/parts").isEmpty(), 30000);
        // (The faulty pages come at once: the phase may be over already.)
        if (fault.isEmpty() || fault == u"sign-out") {
            const QStringList whilePaging = indexesHeld().keys();
            if (intoEmpty) {
                for (const QString &name : whilePaging)
                    QVERIFY2(name.startsWith("ix_veh_"), qPrintable(name + " kept while the parts are written"));
                QVERIFY(whilePaging.contains("ix_veh_find"));
            } else {
                QCOMPARE(whilePaging, defined.keys());
            }
            QCOMPARE(m_platform.release("/api/v1/sync/parts"), 1);
        }
        if (fault == u"sign-out") {
            QTRY_VERIFY_WITH_TIMEOUT(scalar("SELECT COUNT(*) FROM qv_l_stk") >= 200, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(bodies("/sync/parts").size(), 2, 30000);
            qv::test::waitFor(m_sync->closeForSignOut());
            QCOMPARE(m_platform.release("/api/v1/sync/parts"), 1);
            setTestToken(m_platform.operatorToken());
            QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
            // The opening built what the stopped run had set aside; the new run finds rows and
            // keeps the indexes up to date.
            QCOMPARE(indexesHeld(), defined);
        }
        if (run)
            qv::test::waitFor(std::move(*run));
        waitIdle();
        m_platform.clearRules();

        QCOMPARE(m_sync->status().lastError().value_or(QString()).left(error.size()), error);
        QCOMPARE(indexesHeld(), defined);
        LocalDb &db = LocalDb::instance();
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_meta WHERE k LIKE 'deferred%'"), 0);
        QCOMPARE(db.select("PRAGMA integrity_check").first().value(0).toString(), QStringLiteral("ok"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), parts);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_veh"), fault == u"page 2 fails" ? 0 : 60);
        // The indexes answer as the rows do.
        for (const QString &index : {QStringLiteral("ix_stk_nm"), QStringLiteral("ix_stk_find")})
            QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk INDEXED BY " + index + " WHERE nm IS NULL OR nm >= ''"),
                     scalar("SELECT COUNT(*) FROM qv_l_stk NOT INDEXED WHERE nm IS NULL OR nm >= ''"));
    }

    // A failed vehicles phase is published, the run goes on (a full run still reconciles)
    // and the caller's wait completes.
    void vehiclesFailureDoesNotFailTheRun()
    {
        fullCopy();
        m_platform.failNext("/api/v1/sync/vehicles", 200, SamplePlatform::Body::json, QJsonObject{{"status", 401}});
        qv::test::waitFor(m_sync->syncParts(true));
        QCOMPARE(bodies("/sync/reconcile").size(), 2);
        QCOMPARE(*m_sync->status().lastError(),
                 QStringLiteral("A plataforma não aceitou o pedido de sincronização ou a resposta veio incompleta. Sincronize de "
                                "novo; o que já foi guardado fica guardado."));
        QVERIFY(consoleLines().contains("[sync] vehicles sync failed: Exception: Vehicles sync failed"));
    }

    // 12001 local ids go out in chunks of 5000, 5000 and 2001; what the platform no longer
    // has is deleted; an empty table sends nothing.
    void reconcileInChunks()
    {
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        waitIdle();
        LocalDb &db = LocalDb::instance();
        db.transaction([&] {
            for (int i = 0; i < 12001 - 450; ++i)
                db.execute("INSERT INTO qv_l_stk(sid, nm) VALUES(?, 'local')", {200000 + i});
        });
        m_platform.control("POST", "/inventory/remove", QJsonObject{{"kind", "parts"}, {"ids", QJsonArray{10001, 10002}}});
        db.execute("DELETE FROM qv_l_veh");
        // Vehicles fail this time, so their table stays empty.
        m_platform.failNext("/api/v1/sync/vehicles", 200, SamplePlatform::Body::json, QJsonObject{{"status", 500}});
        m_platform.clearRequests();
        consoleLines().clear();
        qv::test::waitFor(m_sync->syncParts(true));
        const QJsonArray chunks = bodies("/sync/reconcile");
        QCOMPARE(chunks.size(), 3);
        QList<int> sizes;
        for (const QJsonValue &c : chunks) {
            QCOMPARE(c["kind"].toString(), QStringLiteral("parts"));
            sizes << int(c["ids"].toArray().size());
        }
        QCOMPARE(sizes, (QList<int>{5000, 5000, 2001}));
        QVERIFY(consoleLines().contains("[sync] POST /sync/reconcile kind=parts chunk=5000 (5001-10000 of 12001)"));
        QVERIFY(consoleLines().contains("[sync] POST /sync/reconcile kind=parts chunk=2001 (10001-12001 of 12001)"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk"), 448);
        QCOMPARE(scalar("SELECT COUNT(*) FROM qv_l_stk WHERE sid IN (10001, 10002)"), 0);
        QCOMPARE(*db.meta("reconcile_last_removed"), QString::number(12001 - 448));
    }

    // Overlapping callers share one readiness run: one key fetch, one open.
    void ensureReadyIsSingleFlight()
    {
        auto a = m_sync->ensureReady();
        auto b = m_sync->ensureReady();
        QVERIFY(qv::test::waitFor(std::move(a)));
        QVERIFY(qv::test::waitFor(std::move(b)));
        QCOMPARE(m_platform.requests("/api/v1/sync/key").size(), 1);
        QCOMPARE(consoleLines().count("[sync] ensureReady: requesting key from server"), 1);
        QCOMPARE(consoleLines().count("[sync] ensureReady: DB open OK"), 1);
        waitIdle();
        // Ready and open: true at once, without request, line or status change.
        consoleLines().clear();
        m_platform.clearRequests();
        QSignalSpy changes(m_sync.get(), &SyncService::statusChanged);
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        QCOMPARE(changes.size(), 0);
        QVERIFY(consoleLines().isEmpty());
        QCOMPARE(m_platform.requests().size(), 0);
    }

    // A full run asked for during an incremental one waits for it, then runs in full;
    // "pending_full_sync" goes only after a full run whose reconcile succeeded.
    void fullAfterIncremental()
    {
        fullCopy();
        LocalDb::instance().setMeta("pending_full_sync", QStringLiteral("1"));
        auto incremental = m_sync->syncParts(false);
        QVERIFY(m_sync->isSyncRunning());
        auto full = m_sync->syncParts(true);
        qv::test::waitFor(std::move(incremental));
        qv::test::waitFor(std::move(full));
        const QJsonArray parts = bodies("/sync/parts");
        QVERIFY(parts.size() >= 2);
        QVERIFY(parts.first().toObject().contains("since"));
        QVERIFY(!parts.last().toObject().contains("since"));
        QCOMPARE(bodies("/sync/reconcile").size(), 2);
        QVERIFY(!LocalDb::instance().meta("pending_full_sync").has_value());

        // A full run whose reconcile fails keeps the flag.
        LocalDb::instance().setMeta("pending_full_sync", QStringLiteral("1"));
        m_platform.failNext("/api/v1/sync/reconcile", 200, SamplePlatform::Body::json, QJsonObject{{"status", 500}});
        qv::test::waitFor(m_sync->syncParts(true));
        QCOMPARE(*m_sync->status().lastError(),
                 QStringLiteral("A plataforma não aceitou o pedido de sincronização ou a resposta veio incompleta. Sincronize de "
                                "novo; o que já foi guardado fica guardado."));
        QCOMPARE(LocalDb::instance().meta("pending_full_sync"), std::optional<QString>("1"));

        // An incremental call during a full run joins it: no second run.
        m_platform.clearRequests();
        auto f = m_sync->syncParts(true);
        auto i = m_sync->syncParts(false);
        qv::test::waitFor(std::move(f));
        qv::test::waitFor(std::move(i));
        QCOMPARE(bodies("/sync/reconcile").size(), 2);
        QCOMPARE(bodies("/sync/parts").size(), 3);
    }

    // After a full run the photo cleanup comes only when both phases and the reconcile
    // succeeded (a half-filled copy would make good photos look orphaned); rebuilding the copy
    // for another company removes the cached photos too.
    void photoCleanupOnlyAfterCompleteFullRun()
    {
        QTemporaryDir dir;
        ImageCacheService::setEnabled(true);
        ImageCacheService::setAutoSyncEnabled(false); // no downloads here
        ImageCacheService::setFolder(dir.path());
        auto &images = getIt().registerSingleton<ImageCacheService>(std::make_unique<ImageCacheService>());
        auto writeFile = [](const QString &path) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        };
        fullCopy();
        QTRY_VERIFY(!images.isRunning());
        const QString orphan = dir.path() + "/stock/999999-001.png";
        writeFile(orphan);
        m_platform.failNext("/api/v1/sync/vehicles", 200, SamplePlatform::Body::json, QJsonObject{{"status", 500}});
        qv::test::waitFor(m_sync->syncParts(true));
        QVERIFY(!images.isRunning());
        QVERIFY(QFile::exists(orphan));
        qv::test::waitFor(m_sync->syncParts(true));
        QTRY_VERIFY(!QFile::exists(orphan));
        QTRY_VERIFY(!images.isRunning());

        const QString cached = dir.path() + "/stock/1-001.png";
        writeFile(cached);
        qv::test::waitFor(m_sync->closeForSignOut());
        setCompany(QStringLiteral("8"));
        QVERIFY(qv::test::waitFor(m_sync->ensureReady()));
        QVERIFY(!QFile::exists(cached));
        waitIdle();
        QTRY_VERIFY(!images.isRunning());
        getIt().unregister<ImageCacheService>();
        ImageCacheService::enabledSetting.remove();
        ImageCacheService::autoSyncSetting.remove();
        ImageCacheService::folderSetting.remove();
    }

    // The parts phase fails with "Local cache not ready" when readiness fails.
    void unreachablePlatform()
    {
        m_platform.failNext("/api/v1/sync/key", 200, SamplePlatform::Body::json,
                            QJsonObject{{"status", 403}, {"message", "Forbidden"}});
        QVERIFY(!qv::test::waitFor(m_sync->ensureReady()));
        const QString notOpened = QStringLiteral(
            "Não foi possível abrir a cópia local deste computador. Volte a abrir este ecrã ou sincronize de novo.");
        QCOMPARE(*m_sync->status().lastError(), notOpened);
        QVERIFY(consoleLines().contains("[sync] ensureReady FAILED: Exception: Forbidden"));
        m_platform.failNext("/api/v1/sync/key", 200, SamplePlatform::Body::json,
                            QJsonObject{{"status", 403}, {"message", "Forbidden"}});
        QVERIFY_THROWS_EXCEPTION(std::exception, qv::test::waitFor(m_sync->syncParts()));
        // The reason the copy was not opened stays what the operator reads.
        QCOMPARE(*m_sync->status().lastError(), notOpened);
        QCOMPARE(m_sync->status().phase(), QStringLiteral("idle"));
    }

    void autoSyncTimer()
    {
        QCOMPARE(qv::test::waitFor(m_sync->getAutoSyncMinutes()), 15);
        qv::test::waitFor(m_sync->startAutoSync());
        QVERIFY(m_sync->isAutoSyncArmed());
        QCOMPARE(m_sync->autoSyncIntervalMs(), 15 * 60 * 1000);
        QSignalSpy minutes(m_sync.get(), &SyncService::autoMinutesChanged);
        qv::test::waitFor(m_sync->setAutoSyncMinutes(30));
        QCOMPARE(minutes.size(), 1);
        QCOMPARE(m_sync->autoSyncIntervalMs(), 30 * 60 * 1000);
        QCOMPARE(SyncService::autoMinutesSetting.get(), 30);
        qv::test::waitFor(m_sync->setAutoSyncMinutes(0));
        QVERIFY(!m_sync->isAutoSyncArmed());
        QCOMPARE(qv::test::waitFor(m_sync->getAutoSyncMinutes()), 0);
    }
};

QTEST_GUILESS_MAIN(TestSyncRuns)
#include "tst_sync_runs.moc"
