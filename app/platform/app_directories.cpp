#include "platform/app_directories.h"

#include <QStandardPaths>

namespace qv {

const AppDirectories &AppDirectories::current()
{
    static const StandardAppDirectories fallback;
    const AppDirectories *registered = PluginRegistry::instance().get<AppDirectories>();
    return registered ? *registered : fallback;
}

QString StandardAppDirectories::temporary() const { return QStandardPaths::writableLocation(QStandardPaths::TempLocation); }

QString StandardAppDirectories::documents() const { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

QString StandardAppDirectories::applicationSupport() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace qv
