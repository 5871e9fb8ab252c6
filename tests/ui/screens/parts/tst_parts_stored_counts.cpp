// The rows stored, as the status bar and the parts screen show them while a first
// synchronisation builds its indexes, while an opening builds the indexes left set aside and
// after a build that failed: from the moment the search is being prepared they are the rows
// the copy holds, never a count of the paging before, no count line left empty and no counts
// of the copy as it was before.
#include "data/local/deferred_indexes.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/network/login_model.h"
#include "data/sync/sync_service.h"
#include "support/api_test_stack.h"
#include "support/read_worker_hold.h"
#include "support/sample_platform.h"
#include "ui/frame_fixture.h"
#include "ui/screens/parts/parts_default_availability.h"
#include "ui/screens/parts/parts_view.h"
#include "ui/shell/status_bar.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace qv;

namespace {

void sink(const QString &) {}

// What the two show of the parts, as read at a turn of the event loop.
struct Shown
{
    QString bar;
    bool preparing = false;
    QString preparingCount; // empty when the count line is hidden
    bool notReady = false;
    bool searchPage = false;
    QString all; // the search page's "Todos" chip
    bool operator==(const Shown &) const = default;
    QString text() const
    {
        return QStringLiteral("bar '%1', preparing %2 '%3', not ready %4, search %5 '%6'")
            .arg(bar)
            .arg(preparing)
            .arg(preparingCount)
            .arg(notReady)
            .arg(searchPage)
            .arg(all);
    }
};

} // namespace

class TstPartsStoredCounts : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;

    SyncService *sync() const { return getIt().find<SyncService>(); }
    void waitSyncIdle() { QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000); }
    qint64 storedParts() { return LocalDb::instance().select("SELECT COUNT(*) FROM qv_l_stk").first().value(0).toLongLong(); }

    // Rows written beside the platform's with the parts' indexes set aside, as a large first
    // synchronisation that did not finish leaves the copy.
    void addRowsWithoutIndexes(int rows, int from = 1000000)
    {
        LocalDb &db = LocalDb::instance();
        db.transaction([&db, rows, from] {
            DeferredIndexes::setAside(db, QStringLiteral("qv_l_stk"));
            db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO qv_l_stk(sid, tag, nm, refs, mk, md, loc, avail, act, qty, p1, u_at) "
                       "SELECT ? + i, 'QV' || i, 'Peça ' || (i * 104729 % 100003), 'REF-' || i, "
                       "'Marca ' || (i % 97), 'Modelo ' || (i % 1013), 'A' || (i % 211), 1 + i % 4, 1, i % 9, "
                       "i * 0.37, printf('2020-01-%02dT00:00:%02d.000Z', 1 + i % 28, i % 60) FROM n",
                       {rows, from});
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        frame.bootSignedIn(platform.operatorToken());
        // Every part counted on the search page's "Todos" chip.
        test::waitFor(writeDefaultAvailability({1, 2, 3, 4}));
        QVERIFY(sync());
    }

    void cleanupTestCase()
    {
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
    }

    void countsAreTheRowsStored_data()
    {
        QTest::addColumn<QString>("flow");
        QTest::newRow("a first synchronisation's build") << QStringLiteral("first");
        QTest::newRow("an opening's build") << QStringLiteral("opening");
        QTest::newRow("a build that failed") << QStringLiteral("failed");
    }
    void countsAreTheRowsStored()
    {
        QFETCH(QString, flow);
        // A copy of the platform's rows, its indexes built.
        waitSyncIdle();
        test::waitFor(sync()->closeForSignOut());
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        setTestToken(platform.operatorToken());
        platform.clearRequests();
        const bool first = flow == u"first";
        if (first)
            platform.holdNext(QStringLiteral("/api/v1/sync/parts"), QStringLiteral("POST"));
        std::unique_ptr<PartsView> view;
        std::unique_ptr<StatusBar> bar;
        std::optional<test::ReadWorkerHold> busy;
        qint64 rows = 0;
        if (first) {
            view = std::make_unique<PartsView>();
            view->resize(1300, 900);
            view->show();
            QTRY_VERIFY_WITH_TIMEOUT(!platform.requests(QStringLiteral("/api/v1/sync/parts")).isEmpty(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(view->isReady() && !view->isLoading(), 30000);
            // The bar's count runs over the copy while it is still empty; its second half waits
            // behind a search until the indexes are built.
            bar = std::make_unique<StatusBar>();
            busy.emplace();
            rows = 450;
            QCOMPARE(platform.release(QStringLiteral("/api/v1/sync/parts")), 1);
        } else {
            QVERIFY(test::waitFor(sync()->ensureReady()));
            waitSyncIdle();
            addRowsWithoutIndexes(3000);
            rows = storedParts();
            QCOMPARE(rows, 3450);
            if (flow == u"opening") {
                test::waitFor(sync()->closeForSignOut());
                setTestToken(platform.operatorToken());
            } else {
                // A table of an index's name makes that index's build fail.
                LocalDb::instance().execute("CREATE TABLE ix_stk_tag(x)");
            }
            bar = std::make_unique<StatusBar>();
            view = std::make_unique<PartsView>();
            view->resize(1300, 900);
            view->show();
            if (flow == u"failed") {
                QTRY_VERIFY_WITH_TIMEOUT(view->isReady() && !view->isLoading(), 30000);
                QTRY_COMPARE(view->stateChipTexts().value(0), QStringLiteral("Todos %1").arg(rows));
                // Rows the screen has not seen, as the pages of a run bring them.
                addRowsWithoutIndexes(1000, 2000000);
                rows = storedParts();
                QCOMPARE(rows, 4450);
            }
        }
        bar->show();
        const QString barText = QStringLiteral("%1 peças").arg(rows);
        const QString preparingText = QStringLiteral("%1 peças guardadas nesta máquina").arg(rows);

        // From the moment the search is being prepared, what both show at every turn of the
        // event loop; the searches wait meanwhile (a search over a table without its indexes
        // takes seconds at a large yard).
        bool watching = false;
        QList<Shown> seen;
        QObject context;
        connect(sync(), &SyncService::preparationChanged, &context, [&] {
            if (sync()->preparation().active && !watching && !busy)
                busy.emplace();
            watching = watching || sync()->preparation().active;
        });
        QTimer turn;
        turn.setInterval(0);
        connect(&turn, &QTimer::timeout, &context, [&] {
            if (!watching)
                return;
            const auto *count = view->preparingPanel()->findChild<QLabel *>(QStringLiteral("qv_search_preparing_count"));
            Shown now;
            now.bar = bar->partsChip()->text();
            now.preparing = view->preparingPanel()->isVisible();
            now.preparingCount = count->isVisible() ? count->text() : QString();
            now.notReady = view->notReadyPanel()->isVisible();
            now.searchPage = view->searchPage()->isVisible();
            now.all = now.searchPage ? view->stateChipTexts().value(0) : QString();
            if (seen.isEmpty() || !(seen.last() == now))
                seen << now;
        });
        turn.start();
        if (flow == u"failed")
            detach(sync()->syncParts(false));
        QTRY_VERIFY_WITH_TIMEOUT(watching, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!sync()->preparation().active, 60000);
        if (flow == u"failed")
            waitSyncIdle();
        // The bar's count that read the copy before, and the searches, answer now.
        // A count the sync's last change started may already be waiting on the held worker.
        const int countsBefore = bar->countsRun();
        const bool countWaiting = bar->isCounting();
        busy.reset();
        QTRY_VERIFY_WITH_TIMEOUT(view->searchPage()->isVisible() && !view->isLoading(), 60000);
        waitSyncIdle();
        QTRY_VERIFY_WITH_TIMEOUT((countWaiting || bar->countsRun() > countsBefore) && !bar->isCounting(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!view->isLoading(), 30000);
        turn.stop();

        QVERIFY(!seen.isEmpty());
        QStringList shown;
        for (const Shown &s : std::as_const(seen))
            shown << s.text();
        for (const Shown &s : std::as_const(seen)) {
            QVERIFY2(s.bar == barText, qPrintable(shown.join('\n')));
            QVERIFY2(!s.notReady, qPrintable(shown.join('\n')));
            if (s.preparing)
                QVERIFY2(s.preparingCount == preparingText, qPrintable(shown.join('\n')));
            else
                QVERIFY2(s.searchPage && s.all == QStringLiteral("Todos %1").arg(rows), qPrintable(shown.join('\n')));
        }
        QVERIFY2(seen.first().preparing, qPrintable(shown.join('\n')));
        QVERIFY2(seen.last().searchPage, qPrintable(shown.join('\n')));
        QCOMPARE(storedParts(), rows);

        view.reset();
        bar.reset();
        if (flow == u"failed") {
            LocalDb::instance().execute("DROP TABLE ix_stk_tag");
            test::waitFor(sync()->syncParts(false));
        }
    }
};

QTEST_MAIN(TstPartsStoredCounts)
#include "tst_parts_stored_counts.moc"
