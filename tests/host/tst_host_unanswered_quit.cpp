// The real host program, QV_Software, ends after a quit even when a worker never returns:
// signed in with automatic printing on a Brother QL over USB (the fake libusb, steered by the
// driver plug-in tests/support/host_driver inside the program), a quit while the printer holds
// the label and never answers waits for the send as long as a quit waits for one, and the
// process then ends with the worker still blocked, its profile free for the next start.
#include "support/host_program.h"
#include "support/sample_platform.h"
#include "support/time_limit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qv;
using test::Host;
using test::readFile;

namespace {

// How long a quit waits for a label being sent (the program's own bound), and what the rest of
// its end may take beside it.
constexpr qint64 kSendWaitMs = 120000;
constexpr qint64 kRestMs = 15000;

} // namespace

class TstHostUnansweredQuit : public QObject
{
    Q_OBJECT

    SamplePlatform platform;
    std::unique_ptr<QTemporaryDir> home;

    QString dataFolder() const { return test::hostDataFolder(home->path()); }

    // A fresh profile whose stores hold a signed-in operator (user 42 of company 7) who prints
    // automatically every second on a Brother QL-800.
    void newProfile() { test::newAutoPrintProfile(home, platform.operatorToken()); }

    void start(Host &host) { test::startHost(host, home->path(), {QStringLiteral("keys"), true, 0}); }

    void waitForShell(Host &host) { test::waitForShell(host, int(test::timeLeftMs(kSendWaitMs + 60000))); }

private Q_SLOTS:
    void initTestCase() { test::startPlatformForHost(platform); }

    void cleanup() { test::forgetHostSecrets(); }

    void endsWithAWorkerThatNeverReturns()
    {
        platform.reset();
        newProfile();
        platform.queueLabel(QStringLiteral("brother_raster"), {{"emit", false}});
        {
            Host first;
            start(first);
            first.ask("usb-hold");
            waitForShell(first);
            QTRY_VERIFY2_WITH_TIMEOUT(first.report("usb-waiting") == u"1", qPrintable(first.tail()), 60000);
            // The printer has the label and never answers: the worker sending it stays blocked.
            QElapsedTimer clock;
            clock.start();
            first.ask("quit");
            const bool ended = first.process.waitForFinished(int(kSendWaitMs + kRestMs));
            QVERIFY2(
                ended,
                qPrintable(QStringLiteral("still running %1 s after the quit\n").arg(clock.elapsed() / 1000) + first.tail()));
            qInfo().noquote() << QStringLiteral("ended %1 ms after the quit").arg(clock.elapsed());
            QVERIFY2(first.process.exitStatus() == QProcess::NormalExit && first.process.exitCode() == 0,
                     qPrintable(first.tail()));
            QVERIFY2(first.output().contains(QStringLiteral("worker tasks did not end")), qPrintable(first.tail()));
            QCOMPARE(first.report("usb-waiting"), u"1"_qs); // it was never let go
        }
        // The label may have printed: journalled as being sent, for the operator to print by hand.
        QVERIFY2(readFile(dataFolder() + QStringLiteral("/print_journal")).startsWith(QStringLiteral("sending ")),
                 qPrintable(readFile(dataFolder() + QStringLiteral("/print_journal"))));

        // The profile is free: the next start runs and ends as usual.
        Host second;
        start(second);
        waitForShell(second);
        second.ask("quit");
        QVERIFY2(second.process.waitForFinished(60000), qPrintable(second.tail()));
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY(!second.output().contains(QStringLiteral("already running")));
    }
};

QTEST_GUILESS_MAIN(TstHostUnansweredQuit)
#include "tst_host_unanswered_quit.moc"
