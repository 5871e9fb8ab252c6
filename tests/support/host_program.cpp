#include "support/host_program.h"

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

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

#include <memory>
#include <signal.h>

namespace qv::test {

QString hostProgram() { return QStringLiteral(QV_HOST_PROGRAM); }

QString hostService() { return QStringLiteral("DA Vezuvedi"); }

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString Host::report(const char *name) const { return readFile(QDir(talk.path()).filePath(QString::fromLatin1(name))); }

void Host::ask(const char *name) const
{
    QFile file(QDir(talk.path()).filePath(QString::fromLatin1(name)));
    QVERIFY2(file.open(QIODevice::WriteOnly), name);
}

QString Host::output()
{
    out += process.readAll();
    return QString::fromUtf8(out);
}

Host::~Host()
{
    if (process.state() != QProcess::NotRunning) {
        // A stopped copy goes on first, so that it ends.
        ::kill(pid_t(process.processId()), SIGCONT);
        process.kill();
        process.waitForFinished(10000);
    }
}

void startHost(Host &host, const QString &home, const HostStart &how)
{
    QVERIFY(host.talk.isValid());
    const QDir profile(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), profile.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), profile.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), profile.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(QV_HOST_DRIVER_PLUGIN_DIR));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("qvhostdriver"));
    env.insert(QStringLiteral("QV_DRIVER_DIR"), host.talk.path());
    env.insert(QStringLiteral("QV_DRIVER_QUIT"), how.quit);
    if (how.brotherUsb) {
        env.insert(QStringLiteral("QV_DRIVER_USB"), QStringLiteral("brother"));
        env.insert(QStringLiteral("QV_DRIVER_USB_JOB_MS"), QString::number(how.usbJobMs));
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(QV_FAKE_LIBUSB_DIR));
    }
    host.process.setProcessEnvironment(env);
    host.process.setProcessChannelMode(QProcess::MergedChannels);
    host.process.start(hostProgram(), QStringList());
    QVERIFY2(host.process.waitForStarted(10000), qPrintable(host.process.errorString()));
}

void waitForShell(Host &host, int timeoutMs)
{
    QTRY_VERIFY2_WITH_TIMEOUT(!host.report("shell").isEmpty(), qPrintable(host.tail()), timeoutMs);
}

void quitHost(Host &host)
{
    host.ask("quit");
    QVERIFY2(host.process.waitForFinished(60000), qPrintable(host.tail()));
    QVERIFY2(host.process.exitStatus() == QProcess::NormalExit && host.process.exitCode() == 0, qPrintable(host.tail()));
}

QString hostConfigFile(const QString &home) { return QDir(home).filePath(QStringLiteral("config/Quorvel/DA Vezuvedi.conf")); }

QString hostDataFolder(const QString &home) { return QDir(home).filePath(QStringLiteral("data/Quorvel/DA Vezuvedi")); }

void withHostStores(const QString &home, const std::function<void()> &body)
{
    QDir().mkpath(QDir(home).filePath(QStringLiteral("config/Quorvel")));
    PluginRegistry::instance().add<Preferences>(std::make_unique<SettingsPreferences>(hostConfigFile(home)));
    PluginRegistry::instance().add<SecureStorage>(std::make_unique<KeychainSecureStorage>(hostService()));
    test::waitFor(SpUtil::getInstance());
    body();
    resetApp();
}

void storeSignedInOperator(const QString &token)
{
    test::waitFor(SpUtil::putBool(prefs::isFirstTime.name(), false));
    test::waitFor(SpUtil::putString(prefs::accessToken.name(), token));
    test::waitFor(setUser(LoginModel::fromJson(
        QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}, {"print_ping_time", 0}}}})));
}

void storeAutoPrintOnBrother()
{
    Preferences *prefs = Preferences::current();
    prefs->setValue(prefs::printerName.name(), QStringLiteral("Brother_QL-800"));
    prefs->setValue(prefs::autoPrintEnabled.name(), QStringLiteral("true"));
    prefs->setValue(prefs::autoPrintInterval.name(), QStringLiteral("1"));
    prefs->sync();
}

void forgetHostSecrets()
{
    QProcess::execute(QStringLiteral("/usr/bin/secret-tool"), {QStringLiteral("clear"), QStringLiteral("server"), hostService()});
}

void newAutoPrintProfile(std::unique_ptr<QTemporaryDir> &home, const QString &token)
{
    home = std::make_unique<QTemporaryDir>();
    QVERIFY(home->isValid());
    withHostStores(home->path(), [&token] {
        storeSignedInOperator(token);
        storeAutoPrintOnBrother();
    });
}

void startPlatformForHost(SamplePlatform &platform)
{
    QVERIFY2(platform.start(), qPrintable(platform.errorString()));
    platform.exportEnvironment();
    QVERIFY(QFile::exists(hostProgram()));
}

void clearLabelQueue(SamplePlatform &platform)
{
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(platform.apiBaseUrl() + QStringLiteral("/label/queue-clear")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("auth", platform.operatorToken().toUtf8());
    std::unique_ptr<QNetworkReply> reply(net.post(request, QByteArray("{}")));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
}

void freshHostCase(SamplePlatform &platform)
{
    platform.reset();
    forgetHostSecrets();
    clearLabelQueue(platform);
}

} // namespace qv::test
