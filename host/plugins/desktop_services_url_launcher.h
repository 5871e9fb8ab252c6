#pragma once

#include "platform/url_launcher.h"

namespace qv {

// Opens addresses through QDesktopServices (xdg-open on Linux, Launch Services on macOS).
class DesktopServicesUrlLauncher final : public UrlLauncher
{
public:
    bool canLaunch(const QUrl &url) override;
    bool launch(const QUrl &url) override;
};

} // namespace qv
