#include "support/test_plugins.h"

#include "plugins/keychain_secure_storage.h"
#include "plugins/settings_preferences.h"
#include "sp_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace qv::test {

QCoro::Task<SecureResult> ProxySecureStorage::read(QString key)
{
    ++reads;
    if (failReads)
        co_return SecureResult{false, std::nullopt, QStringLiteral("read refused (test)")};
    if (const std::shared_ptr<Completion> gate = holdReads)
        co_await gate->wait();
    co_return co_await m_inner->read(key);
}

QCoro::Task<SecureResult> ProxySecureStorage::write(QString key, QString value)
{
    ++writes;
    if (failWrites)
        co_return SecureResult{false, std::nullopt, QStringLiteral("write refused (test)")};
    co_return co_await m_inner->write(key, value);
}

QCoro::Task<SecureResult> ProxySecureStorage::remove(QString key)
{
    ++removes;
    if (failRemoves)
        co_return SecureResult{false, std::nullopt, QStringLiteral("delete refused (test)")};
    if (const std::shared_ptr<Completion> gate = holdRemoves)
        co_await gate->wait();
    co_return co_await m_inner->remove(key);
}

RealPlugins installRealPlugins()
{
    RealPlugins p;
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config);
    p.iniPath = config + QStringLiteral("/qv-test.ini");
    p.service = QStringLiteral("qv-test-%1-%2").arg(QCoreApplication::applicationName()).arg(QCoreApplication::applicationPid());
    auto prefs = std::make_unique<SettingsPreferences>(p.iniPath);
    auto secure = std::make_unique<ProxySecureStorage>(std::make_unique<KeychainSecureStorage>(p.service));
    p.prefs = prefs.get();
    p.secure = secure.get();
    PluginRegistry::instance().add<SecureStorage>(std::move(secure));
    PluginRegistry::instance().add<Preferences>(std::move(prefs));
    return p;
}

void resetApp()
{
    SpUtil::resetForTests();
    PluginRegistry::instance().clear();
}

std::optional<QString> secretToolLookup(const QString &service, const QString &key)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/secret-tool"),
            {QStringLiteral("lookup"), QStringLiteral("server"), service, QStringLiteral("user"), key});
    p.waitForFinished(10000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace qv::test
