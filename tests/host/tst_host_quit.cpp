// The real host program, QV_Software, ends when the operator quits: signed in, with the queue
// screen's real-time channel up and notifications arriving with their sound, it quits through
// the application menu's Quit, Ctrl+Q or by closing its window; on the login screen, before any
// sign-in, through Ctrl+Q and the menu's Quit too. The process exits with status 0 within 3 s,
// every time. A driver plug-in (tests/support/host_driver) plays the operator's
// hand inside the program; the program itself is the one that ships.
#include "data/network/login_model.h"
#include "platform/plugin_registry.h"
#include "plugins/keychain_secure_storage.h"
#include "plugins/settings_preferences.h"
#include "sp_util.h"
#include "support/sample_platform.h"
#include "support/test_plugins.h"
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

using namespace qv;

namespace {

// What the host files its secure-store entries under (its application name).
const QString kHostService = QStringLiteral("DA Vezuvedi");

QString readReport(const QString &dir, const char *name)
{
    QFile file(QDir(dir).filePath(QString::fromLatin1(name)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void ask(const QString &dir, const char *name)
{
    QFile file(QDir(dir).filePath(QString::fromLatin1(name)));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

} // namespace

class TstHostQuit : public QObject
{
    Q_OBJECT

    SamplePlatform platform;

    // A throw-away home whose stores hold a signed-in operator (user 42 of company 7), as a
    // sign-in of an earlier run leaves them.
    void signIn(const QTemporaryDir &home)
    {
        const QString config = home.filePath(QStringLiteral("config"));
        QDir().mkpath(config + QStringLiteral("/Quorvel"));
        PluginRegistry::instance().add<Preferences>(
            std::make_unique<SettingsPreferences>(config + QStringLiteral("/Quorvel/DA Vezuvedi.conf")));
        PluginRegistry::instance().add<SecureStorage>(std::make_unique<KeychainSecureStorage>(kHostService));
        test::waitFor(SpUtil::getInstance());
        test::waitFor(SpUtil::putBool(prefs::isFirstTime.name(), false));
        test::waitFor(SpUtil::putString(prefs::accessToken.name(), platform.operatorToken()));
        test::waitFor(setUser(LoginModel::fromJson(
            QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}, {"print_ping_time", 0}}}})));
        test::resetApp();
    }

    // Forgets every entry the host kept in the test session's keyring.
    static void forgetHostSecrets()
    {
        QProcess::execute(QStringLiteral("/usr/bin/secret-tool"),
                          {QStringLiteral("clear"), QStringLiteral("server"), kHostService});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        QVERIFY(QFile::exists(QStringLiteral(QV_HOST_PROGRAM)));
    }

    void cleanup() { forgetHostSecrets(); }

    void quitsPromptly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("signedIn");
        for (int run = 1; run <= 10; ++run) {
            QTest::addRow("menu quit %d", run) << QStringLiteral("menu") << true;
            QTest::addRow("window closed %d", run) << QStringLiteral("window") << true;
        }
        for (int run = 1; run <= 3; ++run) {
            QTest::addRow("Ctrl+Q %d", run) << QStringLiteral("keys") << true;
            QTest::addRow("Ctrl+Q on the login screen %d", run) << QStringLiteral("keys") << false;
            QTest::addRow("menu quit on the login screen %d", run) << QStringLiteral("menu") << false;
        }
    }

    void quitsPromptly()
    {
        QFETCH(QString, how);
        QFETCH(bool, signedIn);
        platform.reset();
        forgetHostSecrets();
        QTemporaryDir home;
        QTemporaryDir talk;
        QVERIFY(home.isValid() && talk.isValid());
        if (signedIn)
            signIn(home);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QV_HOST_DRIVER_PLUGIN_DIR));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("qvhostdriver"));
        env.insert(QStringLiteral("QV_DRIVER_DIR"), talk.path());
        env.insert(QStringLiteral("QV_DRIVER_QUIT"), how);

        QProcess host;
        host.setProcessEnvironment(env);
        host.setProcessChannelMode(QProcess::MergedChannels);
        host.start(QStringLiteral(QV_HOST_PROGRAM), QStringList());
        QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
        auto output = [&host] { return QString::fromUtf8(host.readAll()).right(4000); };

        if (signedIn) {
            // Signed in: the shell, its queue screen, and the queue's real-time channel registered.
            QTRY_VERIFY2_WITH_TIMEOUT(!readReport(talk.path(), "shell").isEmpty(), qPrintable(output()), 60000);
            QTRY_VERIFY_WITH_TIMEOUT(!platform.registerCalls().isEmpty(), 30000);

            // Notifications arrive, each with its sound; the bell's panel lists them.
            ask(talk.path(), "open-bell");
            for (int id = 1; id <= 3; ++id)
                platform.sendNotification({{"id", 900 + id}, {"title", QStringLiteral("Aviso %1").arg(id)}, {"message", "Olá"}});
            QTRY_VERIFY2_WITH_TIMEOUT(readReport(talk.path(), "rows").toInt() >= 3, qPrintable(output()), 30000);
        } else {
            // Nobody signed in yet: the login screen.
            QTRY_VERIFY2_WITH_TIMEOUT(!readReport(talk.path(), "login").isEmpty(), qPrintable(output()), 60000);
        }

        QElapsedTimer clock;
        clock.start();
        ask(talk.path(), "quit");
        const bool ended = host.waitForFinished(3000);
        const qint64 took = clock.elapsed();
        if (!ended) {
            host.kill();
            host.waitForFinished(5000);
        }
        QVERIFY2(ended, qPrintable(QStringLiteral("still running 3 s after the quit\n") + output()));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QVERIFY2(host.exitCode() == 0,
                 qPrintable(QStringLiteral("exit code %1 after %2 ms\n").arg(host.exitCode()).arg(took) + output()));
    }
};

QTEST_GUILESS_MAIN(TstHostQuit)
#include "tst_host_quit.moc"
