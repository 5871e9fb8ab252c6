// scripts/run-app, the script behind `make run`, deciding on the Secret Service: with no session
// bus (no address, no bus at $XDG_RUNTIME_DIR/bus) or a bus without a Secret Service it says so
// in one line and starts the application inside a private session whose keyring keeps a secret
// without asking anything; with the harness's session (a keyring answers) it uses that one. It
// never asks a D-Bus client to find a bus by itself (dbus-send would launch one through the X
// display), and nothing it started is left running once it ends. A stand-in for the program
// records what it finds; the buses and keyrings are the real ones.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

void writeScript(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The processes whose environment holds entry (a unique one this test gave the script).
QStringList processesWith(const QByteArray &entry)
{
    QStringList found;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile f(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        if (f.readAll().split('\0').contains(entry))
            found << pid + QLatin1Char(' ') + readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).replace(QChar(0), QChar(' '));
    }
    return found;
}

// A D-Bus message bus of its own, with no service it could start (so no Secret Service).
struct BareBus
{
    QProcess daemon;
    QString socket;

    bool start(const QString &dir)
    {
        socket = QDir(dir).filePath(QStringLiteral("bus"));
        const QString config = QDir(dir).filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                               "<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                    .arg(socket)
                    .toUtf8());
        f.close();
        daemon.start(QStringLiteral("/usr/bin/dbus-daemon"),
                     {QStringLiteral("--nofork"), QStringLiteral("--config-file=") + config});
        if (!daemon.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(socket) && clock.elapsed() < 5000)
            QTest::qWait(20);
        return QFile::exists(socket);
    }
    ~BareBus()
    {
        daemon.terminate();
        daemon.waitForFinished(3000);
    }
};

} // namespace

class TstRunApp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decidesAndLeavesNothing_data()
    {
        QTest::addColumn<QString>("bus");   // "none", "address", "runtime socket", "harness"
        QTest::addColumn<bool>("private_"); // the private session is chosen
        QTest::newRow("no session bus") << "none" << true;
        QTest::newRow("a bus without a Secret Service, by its address") << "address" << true;
        QTest::newRow("a bus without a Secret Service, at XDG_RUNTIME_DIR/bus") << "runtime socket" << true;
        QTest::newRow("the desktop's keyring answers") << "harness" << false;
    }
    void decidesAndLeavesNothing()
    {
        QFETCH(QString, bus);
        QFETCH(bool, private_);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString bin = dir.filePath(QStringLiteral("bin"));
        const QString build = dir.filePath(QStringLiteral("build"));
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        const QString calls = dir.filePath(QStringLiteral("dbus-send.log"));
        const QString seen = dir.filePath(QStringLiteral("app.log"));
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(build + QStringLiteral("/host")) && QDir().mkpath(runtime));
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        // dbus-send as it behaves: told the session bus without an address, it launches a bus
        // through the X display and leaves it running (here a sleeper stands for it).
        writeScript(bin + QStringLiteral("/dbus-send"),
                    QStringLiteral("#!/bin/bash\n"
                                   "echo \"address=${DBUS_SESSION_BUS_ADDRESS:-} $*\" >> '%1'\n"
                                   "if [ -z \"${DBUS_SESSION_BUS_ADDRESS:-}\" ] && [[ \" $* \" == *\" --session \"* ]]; then\n"
                                   "  echo autolaunch >> '%1'\n"
                                   "  setsid sleep 600 >/dev/null 2>&1 < /dev/null &\n"
                                   "  exit 0\n"
                                   "fi\n"
                                   "exec /usr/bin/dbus-send \"$@\"\n")
                        .arg(calls)
                        .toUtf8());
        // The program: where its session bus is, and whether its keyring keeps a secret.
        writeScript(build + QStringLiteral("/host/QV_Software"),
                    QStringLiteral("#!/bin/bash\n"
                                   "echo \"address=${DBUS_SESSION_BUS_ADDRESS:-}\" > '%1'\n"
                                   "printf 's3cr3t' | timeout 10 secret-tool store --label=qv-run-test service qv-run-test "
                                   "user u 2>>'%1'\n"
                                   "echo \"kept=$(timeout 10 secret-tool lookup service qv-run-test user u 2>>'%1')\" >> '%1'\n"
                                   "timeout 10 secret-tool clear service qv-run-test user u\n")
                        .arg(seen)
                        .toUtf8());

        BareBus bare;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString harnessAddress = env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QV_API_BASE_URL"), QStringLiteral("http://127.0.0.1:9/api/v1")); // no sample platform
        const QByteArray mark = "QV_RUN_TEST_MARK=" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        env.insert(QString::fromLatin1(mark.split('=')[0]), QString::fromLatin1(mark.split('=')[1]));
        if (bus != u"harness") {
            env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
            if (bus != u"none") {
                QVERIFY(bare.start(bus == u"runtime socket" ? runtime : dir.path()));
                if (bus == u"address")
                    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bare.socket);
            }
        }
        QVERIFY2(bus != u"harness" || !harnessAddress.isEmpty(), "the test runs inside the harness's session");

        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::SeparateChannels);
        run.start(QStringLiteral(QV_SOURCE_DIR "/scripts/run-app"), {build});
        QVERIFY(run.waitForFinished(60000));
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        const QString err = QString::fromUtf8(run.readAllStandardError());
        const QString app = readAll(seen);
        const QString context = out + err + QStringLiteral("\n--- app\n") + app + QStringLiteral("\n--- dbus-send\n")
            + readAll(calls);
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QVERIFY2(run.exitCode() == 0, qPrintable(context));

        // No D-Bus client was left to find a bus by itself.
        QVERIFY2(!readAll(calls).contains(u"autolaunch"), qPrintable(context));
        // One line says the private session is used, and only then.
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^\\[run\\] "))).size(), private_ ? 1 : 0);
        QCOMPARE(lines.filter(QStringLiteral("private D-Bus session")).size(), private_ ? 1 : 0);
        // The program's bus: a private one, or the harness's; its keyring kept the secret.
        const QString address = app.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('='), 1);
        QVERIFY2(!address.isEmpty(), qPrintable(context));
        if (private_) {
            QVERIFY2(address != harnessAddress, qPrintable(context));
            QVERIFY2(bare.socket.isEmpty() || !address.contains(bare.socket), qPrintable(context));
        } else {
            QCOMPARE(address, harnessAddress);
        }
        QVERIFY2(app.contains(u"kept=s3cr3t"), qPrintable(context));

        // Nothing the run started is still running.
        QStringList left;
        for (int i = 0; i < 20 && !(left = processesWith(mark)).isEmpty(); ++i)
            QTest::qWait(100);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(TstRunApp)
#include "tst_run_app.moc"
