#include "plugins/host_package_info.h"

#include "build_info.h"

namespace qv {

QCoro::Task<PackageVersion> HostPackageInfo::load()
{
    co_return PackageVersion{QStringLiteral(QV_APP_VERSION), QStringLiteral(QV_APP_BUILD_NUMBER)};
}

} // namespace qv
