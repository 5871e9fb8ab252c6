#pragma once

#include "platform/network_connectivity.h"

namespace qv {

// Registered in its place and never called by the application: answers "other".
class StubNetworkConnectivity final : public NetworkConnectivity
{
public:
    QCoro::Task<QStringList> checkConnectivity() override;
};

} // namespace qv
