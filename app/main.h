#pragma once

#include <QCoroTask>

namespace qv {

// The application's entry point, on the interface thread, after the host registered its
// plug-ins: makes the preferences ready, loads the version, fills the service registry and
// starts the root view. Opens neither the local database nor any connection.
QCoro::Task<void> main();

} // namespace qv
