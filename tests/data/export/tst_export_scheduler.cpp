// The export service as the application registers it, over a local copy synchronised from
// the sample platform (250 parts, 120 vehicles): progress steps of a run, and scheduler ticks
// on a fixed clock: one that finds the store closed fails and opens nothing, one during a
// first synchronisation waits for its end, a failed one keeps the last run.
#include "data/export/export_files.h"
#include "data/export/export_service.h"
#include "data/local/local_db.h"
#include "data/local/parts_repo.h"
#include "data/local/read_worker.h"
#include "data/local/vehicles_repo.h"
#include "data/network/login_model.h"
#include "data/sync/sync_service.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "ui/frame_fixture.h"
#include "utils/clock.h"
#include "utils/console.h"
#include "utils/process_signals.h"
#include "utils/shared_pref_utils.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <ctime>
#include <sys/resource.h>

using namespace qv;

namespace {

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

} // namespace

class TstExportScheduler : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform{SamplePlatform::Options{3, 250, 120}};
    QTemporaryDir tmp;

    SyncService *sync() const { return getIt().find<SyncService>(); }

    // Schedules exports into a folder of its own under the test's folder; returns its path.
    QString scheduleInto(const QString &name)
    {
        const QString folder = tmp.filePath(name);
        ExportService::setCurrentFolder(folder);
        ExportSchedule s = ExportService::getSchedule();
        s.enabled = true;
        ExportService::setSchedule(s);
        return folder;
    }
    ExportService *exports() const { return getIt().find<ExportService>(); }
    void waitSyncIdle() { QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000); }

    QStringList exportsIn(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Lisbon");
        tzset();
        setConsoleSink(&sink);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        frame.boot(true);
        setTestToken(platform.operatorToken());
        test::waitFor(
            setUser(LoginModel::fromJson(QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}})));
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        QVERIFY(test::waitFor(sync()->ensureReady()));
        waitSyncIdle();
        QCOMPARE(test::waitFor(PartsRepo::count()), 250);
        QCOMPARE(test::waitFor(VehiclesRepo::count()), 120);
    }

    void cleanupTestCase()
    {
        Clock::setInstance(nullptr);
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
    }

    void registeredWithItsScheduler()
    {
        QVERIFY(exports());
        QVERIFY(exports()->isSchedulerArmed());
        QCOMPARE(exports()->schedulerIntervalMsNow(), ExportService::schedulerIntervalMs);
        QCOMPARE(exports()->progress(), ExportProgress{});
    }

    void progressSteps()
    {
        QSignalSpy spy(exports(), &ExportService::progressChanged);
        const QString folder = tmp.filePath(QStringLiteral("manual"));
        const ExportSummary s = test::waitFor(exports()->run(folder));
        QCOMPARE(s.parts, 250);
        QCOMPARE(s.vehicles, 120);
        QStringList seen;
        for (const auto &args : spy) {
            const auto p = args.at(0).value<ExportProgress>();
            seen << QStringLiteral("%1 %2/%3").arg(p.phase).arg(p.done).arg(p.total);
        }
        QCOMPARE(seen,
                 (QStringList{"parts 0/0", "parts 100/250", "parts 200/250", "parts 250/250", "vehicles 0/0", "vehicles 50/120",
                              "vehicles 100/120", "vehicles 120/120", "done 370/370"}));
        // The manual run does not count as a scheduled one.
        QVERIFY(!ExportService::getSchedule().lastRunAt);
    }

    // A tick exports only the copy this session opened: a closed one fails the tick and stays
    // closed (the tick opens nothing), and the next tick once it is open exports.
    void tickOnAClosedCopyFails()
    {
        FixedClock clock(QDateTime(QDate(2026, 3, 10), QTime(21, 0, 30)));
        Clock::setInstance(&clock);
        const QString folder = scheduleInto(QStringLiteral("scheduled"));

        test::waitFor(sync()->closeForSignOut());
        setTestToken(platform.operatorToken());
        QVERIFY(!LocalDb::isOpen());
        g_lines.clear();
        test::waitFor(exports()->tickScheduler());
        QVERIFY2(g_lines.contains(QStringLiteral(
                     "[export] schedule tick failed: Bad state: LocalDb not initialised — call LocalDb.open(key) first")),
                 qPrintable(g_lines.join('\n')));
        QVERIFY(!LocalDb::isOpen());
        QVERIFY(exportsIn(folder).isEmpty());
        QVERIFY(!ExportService::getSchedule().lastRunAt);

        QVERIFY(test::waitFor(sync()->ensureReady()));
        waitSyncIdle();
        QSignalSpy running(exports(), &ExportService::runningChanged);
        g_lines.clear();
        test::waitFor(exports()->tickScheduler());
        QVERIFY2(g_lines.contains(QStringLiteral("[export] schedule fired (freq=daily)")), qPrintable(g_lines.join('\n')));
        QCOMPARE(exportsIn(folder), QStringList{"qv-export-2026-03-10-2100"});
        QCOMPARE(ExportService::lastRunSetting.get(), QStringLiteral("2026-03-10T21:00:30.000Z"));
        QCOMPARE(running.size(), 2); // the card hears the run end

        // Done for this slot: the next tick does nothing.
        g_lines.clear();
        test::waitFor(exports()->tickScheduler());
        QVERIFY(g_lines.filter(QStringLiteral("[export]")).isEmpty());
        Clock::setInstance(nullptr);
    }

    void failedTickKeepsLastRun()
    {
        FixedClock clock(QDateTime(QDate(2026, 3, 11), QTime(21, 5)));
        Clock::setInstance(&clock);
        const QString before = ExportService::lastRunSetting.get();
        const QString folder = tmp.filePath(QStringLiteral("scheduled"));
        const QStringList entries = exportsIn(folder);
        g_lines.clear();
        ignoreFileSizeLimitSignal(); // as the application does at start
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 16 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        test::waitFor(exports()->tickScheduler());
        setrlimit(RLIMIT_FSIZE, &old);
        const QStringList failed = g_lines.filter(
            QStringLiteral("[export] schedule tick failed: FileSystemException: Cannot write file"));
        QVERIFY2(failed.size() == 1, qPrintable(g_lines.join('\n')));
        QCOMPARE(ExportService::lastRunSetting.get(), before);
        QCOMPARE(exportsIn(folder), entries);
        QVERIFY(!exports()->running());
        // Still due: the next tick exports.
        test::waitFor(exports()->tickScheduler());
        QCOMPARE(exportsIn(folder).size(), entries.size() + 1);
        QVERIFY(ExportService::lastRunSetting.get() != before);
        Clock::setInstance(nullptr);
    }

    void signedOutTickLeavesTheStoreClosed()
    {
        FixedClock clock(QDateTime(QDate(2026, 3, 12), QTime(21, 1)));
        Clock::setInstance(&clock);
        waitSyncIdle();
        test::waitFor(sync()->closeForSignOut());
        setTestToken(QString());
        g_lines.clear();
        test::waitFor(exports()->tickScheduler());
        QVERIFY2(g_lines.contains(QStringLiteral(
                     "[export] schedule tick failed: Bad state: LocalDb not initialised — call LocalDb.open(key) first")),
                 qPrintable(g_lines.join('\n')));
        QVERIFY(!LocalDb::isOpen());
        setTestToken(platform.operatorToken());
        QVERIFY(test::waitFor(sync()->ensureReady()));
        Clock::setInstance(nullptr);
    }

    // A slot that falls due while a first synchronisation fills the copy waits for it to end:
    // the export then holds every part and vehicle of the platform, and is the day's run.
    void dueDuringAFirstSync()
    {
        FixedClock clock(QDateTime(QDate(2026, 3, 13), QTime(21, 0, 30)));
        Clock::setInstance(&clock);
        const QString folder = scheduleInto(QStringLiteral("first-sync"));

        // A new copy: its opening starts the first synchronisation, held at the vehicles.
        test::waitFor(sync()->closeForSignOut());
        setTestToken(platform.operatorToken());
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        platform.clearRequests();
        platform.holdNext(QStringLiteral("/api/v1/sync/vehicles"), QStringLiteral("POST"));
        QVERIFY(test::waitFor(sync()->ensureReady()));
        QVERIFY(sync()->isSyncRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!platform.requests(QStringLiteral("/api/v1/sync/vehicles")).isEmpty(), 30000);
        QCOMPARE(test::waitFor(PartsRepo::count()), 250);

        const QString before = ExportService::lastRunSetting.get();
        for (int tick = 0; tick < 2; ++tick) {
            g_lines.clear();
            test::waitFor(exports()->tickScheduler());
            QVERIFY2(g_lines.filter(QStringLiteral("schedule fired")).isEmpty(), qPrintable(g_lines.join('\n')));
            QVERIFY(exportsIn(folder).isEmpty());
            QVERIFY(!exports()->running());
            QCOMPARE(ExportService::lastRunSetting.get(), before);
            clock.advanceSecs(60);
        }
        QCOMPARE(platform.release(QStringLiteral("/api/v1/sync/vehicles")), 1);
        waitSyncIdle();

        test::waitFor(exports()->tickScheduler());
        const QStringList made = exportsIn(folder);
        QCOMPARE(made, QStringList{"qv-export-2026-03-13-2102"});
        QFile manifest(QDir(folder).filePath(made.first() + QStringLiteral("/MANIFEST.json")));
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        const QJsonObject counts = QJsonDocument::fromJson(manifest.readAll()).object().value("counts").toObject();
        QCOMPARE(counts.value("parts").toInt(), 250);
        QCOMPARE(counts.value("vehicles").toInt(), 120);
        QCOMPARE(ExportService::lastRunSetting.get(), QStringLiteral("2026-03-13T21:02:30.000Z"));

        // The day's run is done: the next is tomorrow's slot.
        const ExportSchedule after = ExportService::getSchedule();
        QVERIFY(!after.dueNow());
        QCOMPARE(after.nextRun(), QDateTime(QDate(2026, 3, 14), QTime(21, 0)));
        clock.set(QDateTime(QDate(2026, 3, 14), QTime(20, 59)));
        QVERIFY(!ExportService::getSchedule().dueNow());
        clock.set(QDateTime(QDate(2026, 3, 14), QTime(21, 0)));
        QVERIFY(ExportService::getSchedule().dueNow());
        Clock::setInstance(nullptr);
    }
};

QTEST_MAIN(TstExportScheduler)
#include "tst_export_scheduler.moc"
