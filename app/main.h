#pragma once

#include <QCoroTask>

class QWidget;

namespace qv {

// The application's entry point, on the interface thread, after the host registered its
// plug-ins, strictly in this order: ignores SIGXFSZ (a write past the file-size limit fails
// instead of ending the process), makes the preferences ready (SpUtil), loads the version
// (failures ignored), switches the print log on when "enable_print_log" is true, installs the
// HTTP client factory, fills the service registry (setup), sets up desktop notifications as
// "DA Vezuvedi" (failures ignored) and starts the root view inside hostView (a window of its
// own when null). Opens neither the local database nor any connection. A failure of the
// preferences or of setup reaches the caller and no root view is started.
QCoro::Task<void> main(QWidget *hostView = nullptr);

} // namespace qv
