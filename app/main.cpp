#include "main.h"

#include "data/network/http_client_factory.h"
#include "platform/desktop_notifier.h"
#include "platform/secure_storage.h"
#include "sp_util.h"
#include "ui/di/setup.h"
#include "ui/root/root_view.h"
#include "ui/shell/app_shell.h"
#include "utils/app_version.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/print_log.h"
#include "utils/process_signals.h"

#include <QApplication>

#include <stdexcept>

namespace qv {

QCoro::Task<void> main(QWidget *hostView)
{
    // 1. The interface toolkit must be up before anything talks to the plug-ins.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("the application object is not a QApplication");
    // A file-size limit makes an over-long write fail (an export ends with its error) instead
    // of killing the application.
    ignoreFileSizeLimitSignal();

    // 2. Every later step and every screen relies on the preference store being ready.
    co_await SpUtil::getInstance();

    // 3. The version; without it the application still starts.
    try {
        co_await AppVersion::load();
    } catch (...) {}

    // 4. The print log, read once; nothing switches it off later.
    if (SpUtil::getBool(prefs::enablePrintLog.name(), prefs::enablePrintLog.defaultValue))
        PrintLog::setEnabled(true);

    // 5. The secure store of the signed-in operator is the host's secure-storage plug-in; the
    //    sign-in entries ("login_user", "access_token", "setting_user") live there.
    if (!SecureStorage::current())
        consoleLine(u"main"_qs, u"no secure store is registered: sign-in data cannot be kept"_qs);

    // Every HTTP client of the process verifies certificates and follows redirects only within
    // its origin; installed before the registry creates the platform client.
    CustomHttpOverrides::install();

    // 6. The service registry.
    co_await setup();

    // 7. Desktop notifications.
    try {
        if (DesktopNotifier *notifier = DesktopNotifier::current())
            co_await notifier->initialize(u"DA Vezuvedi"_qs);
    } catch (...) {}

    // 8. The root view, with the main window as the view of its main routes.
    AppShell::install();
    startRootView(hostView);
}

} // namespace qv
