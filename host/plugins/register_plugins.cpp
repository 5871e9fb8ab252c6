#include "plugins/register_plugins.h"

#include "platform/app_directories.h"
#include "plugins/dbus_desktop_notifier.h"
#include "plugins/desktop_services_url_launcher.h"
#include "plugins/host_package_info.h"
#include "plugins/keychain_secure_storage.h"
#include "plugins/linked_sqlcipher_loader.h"
#include "plugins/media_video_player.h"
#include "plugins/qt_file_picker.h"
#include "plugins/qt_printing.h"
#include "plugins/settings_preferences.h"
#include "plugins/sound_effect_audio_player.h"
#include "plugins/stub_network_connectivity.h"

namespace qv {

void registerHostPlugins()
{
    auto &registry = PluginRegistry::instance();
    registry.add<AudioPlayer>(std::make_unique<SoundEffectAudioPlayer>());
    registry.add<NetworkConnectivity>(std::make_unique<StubNetworkConnectivity>());
    registry.add<FilePicker>(std::make_unique<QtFilePicker>());
    registry.add<SecureStorage>(std::make_unique<KeychainSecureStorage>());
    registry.add<DesktopNotifier>(std::make_unique<DBusDesktopNotifier>());
    registry.add<PackageInfo>(std::make_unique<HostPackageInfo>());
    registry.add<AppDirectories>(std::make_unique<StandardAppDirectories>());
    registry.add<Printing>(std::make_unique<QtPrinting>());
    registry.add<Preferences>(std::make_unique<SettingsPreferences>());
    registry.add<SqlcipherLoader>(std::make_unique<LinkedSqlcipherLoader>());
    registry.add<UrlLauncher>(std::make_unique<DesktopServicesUrlLauncher>());
    registry.add<VideoPlayer>(std::make_unique<MediaVideoPlayer>());
}

} // namespace qv
