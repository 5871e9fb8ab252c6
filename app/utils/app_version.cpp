/*
 * Keeps the version texts in two file-level strings that load() fills from the registered
 * PackageInfo and the getters copy out. Until load() or set() has stored something, both are
 * empty.
 */
#include "utils/app_version.h"

#include "platform/package_info.h"

#include <stdexcept>

namespace qv {

namespace {
QString g_version;
QString g_build;
} // namespace

QCoro::Task<void> AppVersion::load()
{
    PackageInfo *info = PackageInfo::current();
    // Thrown inside a coroutine, so it surfaces where the task is awaited, not at the call.
    if (!info)
        throw std::runtime_error("no package information is registered");
    const PackageVersion v = co_await info->load();
    set(v.version, v.buildNumber);
}

QString AppVersion::pretty()
{
    QString text = QStringLiteral("v") + g_version;
    // Version 1.2.0 with build 45 gives "v1.2.0+45".
    if (!g_build.isEmpty())
        text += QLatin1Char('+') + g_build;
    return text;
}

QString AppVersion::version() { return g_version; }
QString AppVersion::buildNumber() { return g_build; }

void AppVersion::set(const QString &version, const QString &buildNumber)
{
    g_version = version;
    g_build = buildNumber;
}

} // namespace qv
