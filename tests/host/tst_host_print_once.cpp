// The real host program, QV_Software, prints a label once whatever ends it. Signed in with
// automatic printing on a Brother QL over USB (the fake libusb, steered by the driver plug-in
// tests/support/host_driver inside the program), against the sample platform:
// - a quit (the operator's, or a signal's from the desktop) while the printer holds the label
//   says so on screen, waits for it, journals it, and the next start reports it without
//   printing it again;
// - a second start on the same profile brings the running copy's window forward and ends; after
//   a kill of the running copy the next start runs;
// - a kill while the label is being sent leaves it to be printed by hand: the next start prints
//   nothing by itself, tells the operator once, and the operator's print prints it.
#include "main.h"
#include "services/print_history.h"
#include "support/host_program.h"
#include "support/sample_platform.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>
#include <sys/stat.h>

using namespace qv;
using test::Host;
using test::readFile;

namespace {

const QString kStatus = QStringLiteral("/api/v1/label/update-status");
const QString kQueueList = QStringLiteral("/api/v1/label/queue-list");

} // namespace

class TstHostPrintOnce : public QObject
{
    Q_OBJECT

    SamplePlatform platform;
    std::unique_ptr<QTemporaryDir> home;

    QString dataFolder() const { return test::hostDataFolder(home->path()); }
    QString journal() const { return readFile(dataFolder() + QStringLiteral("/print_journal")); }

    // Runs body with the profile's stores open in this process (as the program leaves them).
    void withStores(const std::function<void()> &body) { test::withHostStores(home->path(), body); }

    // A fresh profile whose stores hold a signed-in operator (user 42 of company 7) who prints
    // automatically every second on a Brother QL-800.
    void newProfile() { test::newAutoPrintProfile(home, platform.operatorToken()); }

    void start(Host &host, const QString &quit = QStringLiteral("keys"), int jobMs = 0)
    {
        test::startHost(host, home->path(), {quit, true, jobMs});
    }

    void killNow(Host &host)
    {
        host.process.kill();
        QVERIFY(host.process.waitForFinished(10000));
        QCOMPARE(host.process.exitStatus(), QProcess::CrashExit);
    }

    qint64 queueLabel()
    {
        return qint64(
            platform.queueLabel(QStringLiteral("brother_raster"), {{"emit", false}})["label"].toObject()["id"].toDouble());
    }
    QJsonArray platformPrinted() { return platform.control("GET", "/queue").toObject()["printed"].toArray(); }
    int reports() { return int(platform.requests(kStatus).size()); }
    // Whether the program fetched the queue after a status report went out.
    bool fetchedAfterAReport()
    {
        bool reported = false;
        for (const QJsonValue &r : platform.requests()) {
            reported = reported || r["path"].toString() == kStatus;
            if (reported && r["path"].toString() == kQueueList)
                return true;
        }
        return false;
    }
    // The automatic runs that have looked at the label so far (each names what it selected).
    static int runsOver(Host &host, qint64 id) { return int(host.output().count(QStringLiteral("selectedIds=[%1]").arg(id))); }

    QList<PrintHistoryEntry> history()
    {
        QList<PrintHistoryEntry> out;
        withStores([&out] { out = PrintHistory::load(); });
        return out;
    }

private Q_SLOTS:
    void initTestCase() { test::startPlatformForHost(platform); }

    void init()
    {
        test::freshHostCase(platform);
        platform.clearRequests();
    }

    void cleanup() { test::forgetHostSecrets(); }

    // Quit while the printer holds the label it was sent, as the operator does or as the desktop
    // does (a log-out's SIGTERM, a terminal's SIGINT or SIGHUP): the program says it is finishing
    // the label, waits for the printer's answer, journals the label and ends within its bound;
    // the next start reports it and prints nothing.
    void quitDuringUsbJobPrintsOnce_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl+Q") << QStringLiteral("keys") << 0;
        QTest::newRow("window closed") << QStringLiteral("window") << 0;
        QTest::newRow("menu quit") << QStringLiteral("menu") << 0;
        QTest::newRow("SIGTERM") << QString() << SIGTERM;
        QTest::newRow("SIGINT") << QString() << SIGINT;
        QTest::newRow("SIGHUP") << QString() << SIGHUP;
    }
    void quitDuringUsbJobPrintsOnce()
    {
        QFETCH(QString, how);
        QFETCH(int, signal);
        newProfile();
        const qint64 id = queueLabel();
        {
            // A label the printer takes 3 s to print once it is let go, longer than the
            // program gives its services to end.
            Host first;
            start(first, how, 3000);
            first.ask("usb-hold");
            test::waitForShell(first);
            QTRY_VERIFY2_WITH_TIMEOUT(first.report("usb-waiting") == u"1", qPrintable(first.tail()), 60000);
            if (signal)
                QCOMPARE(::kill(pid_t(first.process.processId()), signal), 0);
            else
                first.ask("quit");
            // The program has begun to end and says what it waits for; the printer goes on with
            // the label.
            QTRY_COMPARE_WITH_TIMEOUT(first.report("quit-notice"), u"a terminar a impressão de 1 etiqueta…"_qs, 30000);
            QCOMPARE(first.process.state(), QProcess::Running);
            QElapsedTimer ending;
            ending.start();
            first.ask("usb-release");
            QVERIFY2(first.process.waitForFinished(int(longestShutdown().count())), qPrintable(first.tail()));
            QVERIFY(ending.elapsed() < longestShutdown().count());
            QVERIFY2(first.process.exitStatus() == QProcess::NormalExit && first.process.exitCode() == 0,
                     qPrintable(first.tail()));
            QCOMPARE(first.usbJobs(), 1);
            QVERIFY2(journal().contains(QStringLiteral("printed %1 ").arg(id)), qPrintable(journal()));
        }
        QCOMPARE(reports(), 0);

        Host second;
        start(second);
        test::waitForShell(second);
        // Reported from what the first start journalled, then the queue fetched without it.
        QTRY_COMPARE_WITH_TIMEOUT(platformPrinted(), QJsonArray{double(id)}, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(fetchedAfterAReport(), 60000);
        test::quitHost(second);
        QCOMPARE(second.usbJobs(), 0);
        QCOMPARE(reports(), 1);
        QVERIFY(journal().isEmpty());
        int entries = 0;
        for (const PrintHistoryEntry &e : history())
            entries += e.queueId == id && e.status == PrintHistoryStatus::ok;
        QCOMPARE(entries, 1);
    }

    // A second start on a profile in use brings the running copy forward and ends; once the
    // running copy is killed, the next start runs.
    void oneCopyPerProfile()
    {
        newProfile();
        Host first;
        start(first);
        test::waitForShell(first);
        first.ask("minimize");
        QTRY_VERIFY_WITH_TIMEOUT(!first.report("minimized").isEmpty(), 30000);

        Host second;
        start(second);
        QVERIFY2(second.process.waitForFinished(30000), qPrintable(second.output()));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QCOMPARE(second.output().count(QStringLiteral("[main] ")), 1);
        QVERIFY2(second.output().contains(QStringLiteral("already running")), qPrintable(second.output()));
        QVERIFY(second.report("shell").isEmpty() && second.report("login").isEmpty());
        QTRY_VERIFY2_WITH_TIMEOUT(!first.report("raised").isEmpty(), qPrintable(first.tail()), 30000);

        killNow(first);
        Host third;
        start(third);
        test::waitForShell(third);
        test::quitHost(third);
    }

    // Company data is the desktop user's only: the preferences and the application's folder
    // (where the journal of a label printed goes), from the first start, and made so again
    // when an earlier version left them readable by others.
    void companyDataIsTheUsersOnly()
    {
        newProfile();
        const QString conf = test::hostConfigFile(home->path());
        const auto mode = [](const QString &path) {
            struct stat st
            {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        const auto setMode = [](const QString &path, int m) { ::chmod(QFile::encodeName(path).constData(), mode_t(m)); };
        setMode(conf, 0644); // as the previous version wrote it
        QJsonArray printed;
        for (int round = 0; round < 2; ++round) {
            printed.append(double(queueLabel()));
            Host host;
            start(host);
            test::waitForShell(host);
            QTRY_COMPARE_WITH_TIMEOUT(platformPrinted(), printed, 60000);
            test::quitHost(host);
            QCOMPARE(mode(conf), 0600);
            QCOMPARE(mode(dataFolder()), 0700);
            // The next start finds them as an earlier version left them.
            setMode(conf, 0644);
            setMode(dataFolder(), 0755);
        }
    }

    // Killed while the label is being sent: the next start does not print it by itself, tells
    // the operator once, and prints it when the operator asks.
    void killedDuringTheSendPrintsByHandOnly()
    {
        newProfile();
        const qint64 id = queueLabel();
        {
            Host first;
            start(first);
            first.ask("usb-hold");
            test::waitForShell(first);
            QTRY_VERIFY2_WITH_TIMEOUT(first.report("usb-waiting") == u"1", qPrintable(first.tail()), 60000);
            // The printer has the label; the program is killed before it hears back.
            killNow(first);
        }
        QVERIFY2(journal().startsWith(QStringLiteral("sending %1 ").arg(id)), qPrintable(journal()));
        const qint64 other = queueLabel();

        Host second;
        start(second);
        test::waitForShell(second);
        // The automatic run prints the other label and passes the held one by; Fila marks it.
        QTRY_COMPARE_WITH_TIMEOUT(platformPrinted(), QJsonArray{double(other)}, 60000);
        QTRY_COMPARE(second.report("marks"), QStringLiteral("pode já ter sido impressa"));
        QCOMPARE(second.usbJobs(), 1);
        const auto told = [&second] {
            return int(second.report("notices").count(QStringLiteral("podem já ter sido impressas")));
        };
        QTRY_COMPARE(told(), 1);
        QVERIFY2(second.report("notices").contains(QStringLiteral("#%1").arg(id)), qPrintable(second.report("notices")));

        // The operator's own print asks once, and prints it once confirmed.
        second.ask("print-by-hand");
        const auto asked = [&second] { return int(second.report("dialogs").count(QStringLiteral("Imprimir de novo?"))); };
        QTRY_COMPARE(asked(), 1);
        QCOMPARE(second.usbJobs(), 1);
        second.ask("confirm");
        QTRY_COMPARE_WITH_TIMEOUT(platformPrinted(), (QJsonArray{double(other), double(id)}), 60000);
        QTRY_COMPARE(second.report("marks"), QString());
        test::quitHost(second);
        QCOMPARE(second.usbJobs(), 2);
        QCOMPARE(told(), 1);
        QCOMPARE(asked(), 1);
        QCOMPARE(reports(), 2);
        QVERIFY(journal().isEmpty());
        int held = 0, printed = 0;
        for (const PrintHistoryEntry &e : history()) {
            held += e.queueId == id && e.status == PrintHistoryStatus::failed
                && e.error.value_or(QString()).contains(QStringLiteral("Pode já ter sido impressa"));
            printed += e.queueId == id && e.status == PrintHistoryStatus::ok;
        }
        QCOMPARE(held, 1);
        QCOMPARE(printed, 1);
    }
};

QTEST_GUILESS_MAIN(TstHostPrintOnce)
#include "tst_host_print_once.moc"
