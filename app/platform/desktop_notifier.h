#pragma once

#include "platform/plugin_registry.h"

#include <QCoroTask>
#include <QString>

namespace qv {

struct DesktopNotification
{
    QString identifier; // fresh for every notification
    QString title;      // plain text
    QString body;       // plain text: never read as markup
    bool silent = false;
};

// The operating system's desktop notifications.
class DesktopNotifier : public Plugin
{
public:
    static constexpr const char *pluginName = "desktop_notifier";

    // Sets the facility up under the application's name; false when it is not available.
    virtual QCoro::Task<bool> initialize(QString appName) = 0;
    // Shows one notification; false when the facility refused or is not there.
    virtual QCoro::Task<bool> show(DesktopNotification notification) = 0;

    static DesktopNotifier *current() { return PluginRegistry::instance().get<DesktopNotifier>(); }
};

} // namespace qv
