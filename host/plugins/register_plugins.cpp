#include "plugins/register_plugins.h"

#include "plugins/dbus_desktop_notifier.h"
#include "plugins/host_package_info.h"
#include "plugins/keychain_secure_storage.h"
#include "plugins/qt_printing.h"
#include "plugins/settings_preferences.h"
#include "plugins/sound_effect_audio_player.h"

namespace qv {

void registerHostPlugins()
{
    auto &registry = PluginRegistry::instance();
    registry.add<AudioPlayer>(std::make_unique<SoundEffectAudioPlayer>());
    registry.add<SecureStorage>(std::make_unique<KeychainSecureStorage>());
    registry.add<DesktopNotifier>(std::make_unique<DBusDesktopNotifier>());
    registry.add<PackageInfo>(std::make_unique<HostPackageInfo>());
    registry.add<Printing>(std::make_unique<QtPrinting>());
    registry.add<Preferences>(std::make_unique<SettingsPreferences>());
}

} // namespace qv
