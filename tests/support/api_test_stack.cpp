#include "api_test_stack.h"
#include "await_task.h"

#include "data/network/custom_http_overrides.h"
#include "plugins/keychain_secure_storage.h"
#include "platform/plugin_registry.h"
#include "plugins/settings_preferences.h"
#include "sp_util.h"

#include <QCoroTask>
#include <QDir>
#include <QStandardPaths>

namespace qv {

bool installTestPreferences()
{
    auto &registry = PluginRegistry::instance();
    if (!registry.get<Preferences>()) {
        const QString dir = QDir::tempPath() + QStringLiteral("/qv-test-prefs");
        QDir().mkpath(dir);
        registry.add<Preferences>(std::make_unique<SettingsPreferences>(dir + QStringLiteral("/prefs.ini")));
    }
    if (!registry.get<SecureStorage>())
        registry.add<SecureStorage>(std::make_unique<KeychainSecureStorage>(QStringLiteral("qv-tests")));
    try {
        return awaitTask(SpUtil::getInstance()) != nullptr;
    } catch (const std::exception &e) {
        qWarning("SpUtil could not be made ready: %s", e.what());
        return false;
    }
}

void setTestToken(const QString &token)
{
    if (token.isEmpty())
        awaitTask(SpUtil::remove(QStringLiteral("access_token")));
    else
        awaitTask(SpUtil::putString(QStringLiteral("access_token"), token));
}

ApiTestStack::ApiTestStack(const QString &baseUrl)
    : http(CustomHttpOverrides::createHttpClient())
    , client(http.get())
    , api(&client)
    , repository(&api)
{
    client.setBaseUrlProvider([baseUrl] { return baseUrl; });
}

} // namespace qv
