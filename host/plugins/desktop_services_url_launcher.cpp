#include "plugins/desktop_services_url_launcher.h"

#include <QDesktopServices>
#include <QStandardPaths>

namespace qv {

bool DesktopServicesUrlLauncher::canLaunch(const QUrl &url)
{
    if (!url.isValid())
        return false;
#if defined(Q_OS_LINUX)
    // Without xdg-open no handler can be asked to open anything.
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty();
#else
    return true;
#endif
}

bool DesktopServicesUrlLauncher::launch(const QUrl &url) { return QDesktopServices::openUrl(url); }

} // namespace qv
