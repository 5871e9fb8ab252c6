#include "plugins/register_plugins.h"

#include "plugins/host_package_info.h"
#include "plugins/keychain_secure_storage.h"
#include "plugins/settings_preferences.h"

namespace qv {

void registerHostPlugins()
{
    auto &registry = PluginRegistry::instance();
    registry.add<SecureStorage>(std::make_unique<KeychainSecureStorage>());
    registry.add<PackageInfo>(std::make_unique<HostPackageInfo>());
    registry.add<Preferences>(std::make_unique<SettingsPreferences>());
}

} // namespace qv
