#pragma once

#include "platform/package_info.h"

namespace qv {

// Version and build number as compiled into this build.
class HostPackageInfo final : public PackageInfo
{
public:
    QCoro::Task<PackageVersion> load() override;
};

} // namespace qv
