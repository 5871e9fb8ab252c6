#pragma once

#include "platform/plugin_registry.h"

#include <QCoroTask>
#include <QString>

namespace qv {

struct PackageVersion
{
    QString version;
    QString buildNumber;
};

// The application's version information as the host knows it.
class PackageInfo : public Plugin
{
public:
    static constexpr const char *pluginName = "package_info";
    virtual QCoro::Task<PackageVersion> load() = 0;

    static PackageInfo *current() { return PluginRegistry::instance().get<PackageInfo>(); }
};

} // namespace qv
