// The real host program, QV_Software, ends after a quit even when a worker never returns:
// signed in with automatic printing on a Brother QL over USB (the fake libusb, steered by the
// driver plug-in tests/support/host_driver inside the program), a quit while the printer holds
// the label and never answers waits for the send as long as a quit waits for one, and the
// process then ends with the worker still blocked, its profile free for the next start.
#include "data/network/login_model.h"
#include "platform/plugin_registry.h"
#include "plugins/keychain_secure_storage.h"
#include "plugins/settings_preferences.h"
#include "sp_util.h"
#include "support/sample_platform.h"
#include "support/test_plugins.h"
#include "support/time_limit.h"
#include "support/wait_for.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace qv;

namespace {

const QString kHostService = QStringLiteral("DA Vezuvedi");
// How long a quit waits for a label being sent (the program's own bound), and what the rest of
// its end may take beside it.
constexpr qint64 kSendWaitMs = 120000;
constexpr qint64 kRestMs = 15000;

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One start of the program on a profile, with its own driver folder.
struct Host
{
    QProcess process;
    QTemporaryDir talk;
    QByteArray out;

    QString report(const char *name) const { return readFile(QDir(talk.path()).filePath(QString::fromLatin1(name))); }
    void ask(const char *name) const
    {
        QFile file(QDir(talk.path()).filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
    }
    QString output()
    {
        out += process.readAll();
        return QString::fromUtf8(out);
    }
    ~Host()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

} // namespace

class TstHostUnansweredQuit : public QObject
{
    Q_OBJECT

    SamplePlatform platform;
    std::unique_ptr<QTemporaryDir> home;

    QString dataFolder() const { return home->filePath(QStringLiteral("data/Quorvel/DA Vezuvedi")); }

    // A fresh profile whose stores hold a signed-in operator (user 42 of company 7) who prints
    // automatically every second on a Brother QL-800.
    void newProfile()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        const QString config = home->filePath(QStringLiteral("config"));
        QDir().mkpath(config + QStringLiteral("/Quorvel"));
        PluginRegistry::instance().add<Preferences>(
            std::make_unique<SettingsPreferences>(config + QStringLiteral("/Quorvel/DA Vezuvedi.conf")));
        PluginRegistry::instance().add<SecureStorage>(std::make_unique<KeychainSecureStorage>(kHostService));
        test::waitFor(SpUtil::getInstance());
        test::waitFor(SpUtil::putBool(prefs::isFirstTime.name(), false));
        test::waitFor(SpUtil::putString(prefs::accessToken.name(), platform.operatorToken()));
        test::waitFor(setUser(LoginModel::fromJson(
            QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}, {"print_ping_time", 0}}}})));
        Preferences *prefs = Preferences::current();
        prefs->setValue(prefs::printerName.name(), QStringLiteral("Brother_QL-800"));
        prefs->setValue(prefs::autoPrintEnabled.name(), QStringLiteral("true"));
        prefs->setValue(prefs::autoPrintInterval.name(), QStringLiteral("1"));
        prefs->sync();
        test::resetApp();
    }

    void start(Host &host)
    {
        QVERIFY(host.talk.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home->path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home->filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QV_HOST_DRIVER_PLUGIN_DIR));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("qvhostdriver"));
        env.insert(QStringLiteral("QV_DRIVER_DIR"), host.talk.path());
        env.insert(QStringLiteral("QV_DRIVER_QUIT"), QStringLiteral("keys"));
        env.insert(QStringLiteral("QV_DRIVER_USB"), QStringLiteral("brother"));
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(QV_FAKE_LIBUSB_DIR));
        host.process.setProcessEnvironment(env);
        host.process.setProcessChannelMode(QProcess::MergedChannels);
        host.process.start(QStringLiteral(QV_HOST_PROGRAM), QStringList());
        QVERIFY2(host.process.waitForStarted(10000), qPrintable(host.process.errorString()));
    }

    void waitForShell(Host &host)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(!host.report("shell").isEmpty(), qPrintable(host.output().right(4000)),
                                  int(test::timeLeftMs(kSendWaitMs + 60000)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        QVERIFY(QFile::exists(QStringLiteral(QV_HOST_PROGRAM)));
    }

    void cleanup()
    {
        QProcess::execute(QStringLiteral("/usr/bin/secret-tool"),
                          {QStringLiteral("clear"), QStringLiteral("server"), kHostService});
    }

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
            QTRY_VERIFY2_WITH_TIMEOUT(first.report("usb-waiting") == u"1", qPrintable(first.output().right(4000)), 60000);
            // The printer has the label and never answers: the worker sending it stays blocked.
            QElapsedTimer clock;
            clock.start();
            first.ask("quit");
            const bool ended = first.process.waitForFinished(int(kSendWaitMs + kRestMs));
            QVERIFY2(ended,
                     qPrintable(QStringLiteral("still running %1 s after the quit\n").arg(clock.elapsed() / 1000)
                                + first.output().right(4000)));
            qInfo().noquote() << QStringLiteral("ended %1 ms after the quit").arg(clock.elapsed());
            QVERIFY2(first.process.exitStatus() == QProcess::NormalExit && first.process.exitCode() == 0,
                     qPrintable(first.output().right(4000)));
            QVERIFY2(first.output().contains(QStringLiteral("worker tasks did not end")), qPrintable(first.output().right(4000)));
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
        QVERIFY2(second.process.waitForFinished(60000), qPrintable(second.output().right(4000)));
        QCOMPARE(second.process.exitCode(), 0);
        QVERIFY(!second.output().contains(QStringLiteral("already running")));
    }
};

QTEST_GUILESS_MAIN(TstHostUnansweredQuit)
#include "tst_host_unanswered_quit.moc"
