// The real host program, QV_Software, runs once per user profile, whatever the profile's lock
// holds. Each start is the shipped program with the driver plug-in (tests/support/host_driver)
// playing the operator's hand, signed in against the sample platform:
// - a lock nobody answers for (an empty file, another host's, a process that has ended) is taken
//   over: the start runs, and a later start finds it;
// - where no lock can be made (a read-only or full data folder) the first start runs and a later
//   one finds it all the same;
// - a start while a copy runs brings that copy's window forward and ends; while a copy is ending
//   (finishing a label's send) it waits for it, then runs;
// - a start that runs nothing because the running copy does not answer says why on screen.
#include "support/host_program.h"
#include "support/sample_platform.h"
#include "support/small_disk.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <signal.h>
#include <unistd.h>

using namespace qv;
using test::Host;

namespace {

// What the profile holds when the start under test comes.
enum class Before {
    emptyLock,    // a power cut between making the lock and writing it
    foreignLock,  // a home folder copied from another machine
    deadLock,     // a copy that was killed
    readOnly,     // a data folder that takes no file
    full,         // a data folder with no room left
    running,      // a copy that runs
    ending,       // a copy that is finishing a label's send as it quits
    notAnswering, // a copy that runs but does not answer (stopped)
};

} // namespace

Q_DECLARE_METATYPE(Before)

// A check failed inside a helper: the case ends there.
#define STOP_ON_FAILURE                                                                                                          \
    if (QTest::currentTestFailed())                                                                                              \
    return

class TstHostOneCopy : public QObject
{
    Q_OBJECT

    SamplePlatform platform;
    std::unique_ptr<QTemporaryDir> home;

    QString dataFolder() const { return test::hostDataFolder(home->path()); }
    QString lockFile() const { return dataFolder() + QStringLiteral("/instance.lock"); }

    // A fresh profile whose stores hold a signed-in operator (user 42 of company 7) who prints
    // automatically every second on a Brother QL-800.
    void newProfile()
    {
        test::newAutoPrintProfile(home, platform.operatorToken());
        QVERIFY(QDir().mkpath(dataFolder()));
    }

    void start(Host &host) { test::startHost(host, home->path(), {QStringLiteral("keys"), true, 0}); }

    // A start on a profile that a running copy holds: it brings that copy forward and ends
    // without a window of its own.
    void startIsForwarded(Host &running)
    {
        running.ask("minimize");
        QTRY_VERIFY_WITH_TIMEOUT(!running.report("minimized").isEmpty(), 30000);
        Host later;
        start(later);
        STOP_ON_FAILURE;
        QVERIFY2(later.process.waitForFinished(60000), qPrintable(later.tail()));
        QCOMPARE(later.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(later.process.exitCode(), 0);
        QVERIFY2(later.tail().contains(QStringLiteral("already running")), qPrintable(later.tail()));
        QVERIFY(!later.opened());
        QTRY_VERIFY2_WITH_TIMEOUT(!running.report("raised").isEmpty(), qPrintable(running.tail()), 30000);
    }

    // A start that runs and holds the profile: a later start is forwarded to it.
    void startHolding(Host &first)
    {
        start(first);
        STOP_ON_FAILURE;
        test::waitForShell(first);
        STOP_ON_FAILURE;
        startIsForwarded(first);
    }

    // The pid of a process of this host that has ended.
    static qint64 endedPid()
    {
        QProcess gone;
        gone.start(QStringLiteral("/bin/true"), QStringList());
        const qint64 pid = gone.processId();
        gone.waitForFinished(10000);
        return pid;
    }

private Q_SLOTS:
    void initTestCase() { test::startPlatformForHost(platform); }

    void init() { test::freshHostCase(platform); }

    void cleanup() { test::forgetHostSecrets(); }

    void oneCopyRuns_data()
    {
        QTest::addColumn<Before>("before");
        QTest::newRow("empty lock") << Before::emptyLock;
        QTest::newRow("another host's lock") << Before::foreignLock;
        QTest::newRow("an ended copy's lock") << Before::deadLock;
        QTest::newRow("read-only data folder") << Before::readOnly;
        QTest::newRow("full data folder") << Before::full;
        QTest::newRow("a running copy") << Before::running;
        QTest::newRow("a copy that is ending") << Before::ending;
        QTest::newRow("a copy that does not answer") << Before::notAnswering;
    }

    void oneCopyRuns()
    {
        QFETCH(Before, before);
        newProfile();
        // Declared before the starts: unmounted once they have ended.
        test::SmallDisk disk(dataFolder());
        bool chmodded = false;
        Host first;
        Host second;

        switch (before) {
        case Before::emptyLock:
        case Before::foreignLock:
        case Before::deadLock: {
            QFile lock(lockFile());
            QVERIFY(lock.open(QIODevice::WriteOnly));
            if (before == Before::foreignLock)
                lock.write("4242\nQV_Software\nyard-office-pc\n");
            else if (before == Before::deadLock)
                lock.write(QByteArray::number(endedPid()) + "\nQV_Software\n" + QSysInfo::machineHostName().toUtf8() + '\n');
            lock.close();
            // The start runs after the unanswered lock, and holds the profile from then on.
            startHolding(first);
            STOP_ON_FAILURE;
            test::quitHost(first);
            STOP_ON_FAILURE;
            QVERIFY(!QFile::exists(lockFile()));
            return;
        }
        case Before::readOnly:
        case Before::full: {
            if (before == Before::readOnly && getuid() != 0) {
                // Permissions hold for an ordinary user (root passes them: a read-only disk there).
                QVERIFY(QFile::setPermissions(dataFolder(), QFile::ReadOwner | QFile::ExeOwner));
                chmodded = true;
            } else if (!disk.mount(before == Before::full ? 64 * 1024 : 1024 * 1024, before == Before::readOnly)) {
                if (disk.notPermitted())
                    QSKIP("a full disk needs a mount of its own (root)");
                QFAIL(qPrintable(disk.errorString()));
            }
            if (before == Before::full) {
                QFile filler(dataFolder() + QStringLiteral("/filler"));
                QVERIFY(filler.open(QIODevice::WriteOnly));
                const QByteArray block(4096, 'x');
                while (filler.write(block) == block.size() && filler.flush()) {}
                filler.close();
            }
            QFile probe(lockFile());
            QVERIFY2(!probe.open(QIODevice::WriteOnly) || probe.write("1\n") != 2 || !probe.flush(), "the folder takes a lock");
            probe.close();
            probe.remove();
            // No lock: the first start runs all the same, and the second finds it.
            startHolding(first);
            STOP_ON_FAILURE;
            test::quitHost(first);
            STOP_ON_FAILURE;
            if (chmodded)
                QFile::setPermissions(dataFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return;
        }
        case Before::running:
            startHolding(first);
            STOP_ON_FAILURE;
            // Once the running copy is killed, its lock is taken over.
            first.process.kill();
            QVERIFY(first.process.waitForFinished(10000));
            start(second);
            STOP_ON_FAILURE;
            test::waitForShell(second);
            STOP_ON_FAILURE;
            test::quitHost(second);
            STOP_ON_FAILURE;
            return;
        case Before::ending: {
            // The running copy quits while the printer holds a label: it is ending, and says so.
            platform.queueLabel(QStringLiteral("brother_raster"), {{"emit", false}});
            start(first);
            STOP_ON_FAILURE;
            first.ask("usb-hold");
            test::waitForShell(first);
            STOP_ON_FAILURE;
            QTRY_VERIFY2_WITH_TIMEOUT(first.report("usb-waiting") == u"1", qPrintable(first.tail()), 60000);
            first.ask("quit");
            QTRY_VERIFY2_WITH_TIMEOUT(!first.report("quit-notice").isEmpty(), qPrintable(first.tail()), 30000);
            // The later start waits for it, without a window, as long as it ends.
            start(second);
            STOP_ON_FAILURE;
            QTRY_VERIFY2_WITH_TIMEOUT(second.tail().contains(QStringLiteral("is ending")), qPrintable(second.tail()), 60000);
            QCOMPARE(first.process.state(), QProcess::Running);
            QCOMPARE(second.process.state(), QProcess::Running);
            QVERIFY(!second.opened());
            first.ask("usb-release");
            QVERIFY2(first.process.waitForFinished(60000), qPrintable(first.tail()));
            QCOMPARE(first.process.exitCode(), 0);
            // Then it runs.
            test::waitForShell(second);
            STOP_ON_FAILURE;
            test::quitHost(second);
            STOP_ON_FAILURE;
            return;
        }
        case Before::notAnswering: {
            start(first);
            STOP_ON_FAILURE;
            test::waitForShell(first);
            STOP_ON_FAILURE;
            QCOMPARE(::kill(pid_t(first.process.processId()), SIGSTOP), 0);
            // The later start runs nothing and says why on screen.
            start(second);
            STOP_ON_FAILURE;
            QTRY_COMPARE_WITH_TIMEOUT(
                second.report("refused"),
                u"O DA Vezuvedi já está aberto para este utilizador, mas não responde. Feche-o e abra-o de novo."_qs, 120000);
            QCOMPARE(second.process.state(), QProcess::Running);
            QVERIFY(!second.opened());
            second.ask("dismiss");
            QVERIFY2(second.process.waitForFinished(30000), qPrintable(second.tail()));
            QCOMPARE(second.process.exitCode(), 0);
            QVERIFY(second.tail().contains(QStringLiteral("did not answer")));
            QVERIFY(!second.opened());
            // The copy that was there goes on.
            QCOMPARE(::kill(pid_t(first.process.processId()), SIGCONT), 0);
            QCOMPARE(first.process.state(), QProcess::Running);
            test::quitHost(first);
            STOP_ON_FAILURE;
            return;
        }
        }
    }
};

QTEST_GUILESS_MAIN(TstHostOneCopy)
#include "tst_host_one_copy.moc"
