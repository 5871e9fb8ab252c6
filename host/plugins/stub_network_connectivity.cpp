#include "plugins/stub_network_connectivity.h"

namespace qv {

QCoro::Task<QStringList> StubNetworkConnectivity::checkConnectivity() { co_return QStringList{QStringLiteral("other")}; }

} // namespace qv
