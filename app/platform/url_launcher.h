#pragma once

#include "platform/plugin_registry.h"

#include <QUrl>

namespace qv {

// Opens addresses with the system's default handler (the browser for web pages). Use
// launchExternalUrl (utils/url_launch.h), which only lets web addresses through.
class UrlLauncher : public Plugin
{
public:
    static constexpr const char *pluginName = "url_launcher";

    // Whether the system reports it can open url.
    virtual bool canLaunch(const QUrl &url) = 0;
    // Opens url; false when the system refused.
    virtual bool launch(const QUrl &url) = 0;

    static UrlLauncher *current() { return PluginRegistry::instance().get<UrlLauncher>(); }
};

} // namespace qv
