// The parts screen during a first synchronisation of a larger yard: while its pages are being
// written the screen's counts follow the rows stored (the query runs again at a bounded rate),
// so they agree with the status bar instead of keeping the counts of the first search.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/sync/sync_service.h"
#include "support/sample_platform.h"
#include "ui/frame_fixture.h"
#include "ui/screens/parts/parts_default_availability.h"
#include "ui/screens/parts/parts_view.h"
#include "ui/shell/status_bar.h"
#include "utils/console.h"

#include <QTest>

using namespace qv;

namespace {

void sink(const QString &) {}

} // namespace

class TstPartsFollowSync : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform{SamplePlatform::Options{7, 3000, 60}};

    SyncService *sync() const { return getIt().find<SyncService>(); }
    qint64 storedParts() { return LocalDb::instance().select("SELECT COUNT(*) FROM qv_l_stk").first().value(0).toLongLong(); }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        frame.bootSignedIn(platform.operatorToken());
        // Every part counted on the "Todos" chip.
        test::waitFor(writeDefaultAvailability({1, 2, 3, 4}));
        QVERIFY(sync());
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
    }

    void cleanupTestCase()
    {
        platform.clearRules();
        platform.release();
        QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000);
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
    }

    void countsRiseWithTheRowsStored()
    {
        // Every page is held as it is asked for, and let go one at a time.
        const QString path = QStringLiteral("/api/v1/sync/parts");
        platform.holdNext(path, QStringLiteral("POST"), 100);
        PartsView view;
        view.resize(1300, 900);
        view.show();
        StatusBar bar;
        bar.show();
        QTRY_COMPARE_WITH_TIMEOUT(platform.requests(path).size(), 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(view.isReady() && !view.isLoading(), 30000);
        QCOMPARE(view.stateChipTexts().value(0), QStringLiteral("Todos 0"));

        // The synchronisation stops at the next page each time: what is stored by then is what
        // the screen counts, and the status bar is near it.
        qint64 before = 0;
        for (int page = 2; page <= 4; ++page) {
            QCOMPARE(platform.release(path), 1);
            QTRY_COMPARE_WITH_TIMEOUT(platform.requests(path).size(), page, 30000);
            qint64 stored = -1;
            auto agree = [&] {
                stored = storedParts();
                return !view.isLoading() && view.stateChipTexts().value(0) == QStringLiteral("Todos %1").arg(stored);
            };
            QTRY_VERIFY_WITH_TIMEOUT(agree() && stored > before, 20000);
            // The bar counts at each page's status, which comes once the next page is read: it
            // is at most one page behind.
            QTRY_VERIFY_WITH_TIMEOUT(bar.countsKnown() && bar.partsCount() >= stored - SyncService::pageLimit, 20000);
            QVERIFY2(stored < 3000, qPrintable(QString::number(stored)));
            QVERIFY(sync()->isSyncRunning());
            before = stored;
        }
        platform.clearRules();
        platform.release(path);
        QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(view.stateChipTexts().value(0), QStringLiteral("Todos 3000"), 30000);
    }
};

QTEST_MAIN(TstPartsFollowSync)
#include "tst_parts_follow_sync.moc"
