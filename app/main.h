#pragma once

#include <QCoroTask>

#include <chrono>

class QWidget;

namespace qv {

// The application's entry point, on the interface thread, after the host registered its
// plug-ins, strictly in this order: ignores SIGXFSZ (a write past the file-size limit fails
// instead of ending the process), makes the worker pools (WorkPools), makes the preferences ready (SpUtil), loads the version
// (failures ignored), switches the print log on when "enable_print_log" is true, installs the
// HTTP client factory, fills the service registry (setup), sets up desktop notifications as
// "DA Vezuvedi" (failures ignored) and starts the root view inside hostView (a window of its
// own when null). Opens neither the local database nor any connection. A failure of the
// preferences or of setup reaches the caller and no root view is started.
QCoro::Task<void> main(QWidget *hostView = nullptr);

// The application's end, while the application object still exists (the host calls it once its
// event loop has returned): the root view and its screens go, then the controllers (no print
// run goes on); a label still being sent to a printer ends its send and has its outcome
// journalled, a notice in the main window's place saying so meanwhile; the services are closed (timers stop, requests and
// processes are aborted), the work they started is let end, and they are destroyed, the last registered first; commands still
// running are killed; the worker pools end (their work told to stop and waited for a moment: a task that never returns is
// left, WorkPools::leftRunning(), and the host ends the process without waiting for it); the local store is closed and the
// plug-ins (sound and video players, secure store) are released. Nothing is left for the process's static destruction. Runs
// once; a later call does nothing until main runs again.
void shutdown();

// The longest shutdown can take: the wait for a label's send at most, then the services' and
// the commands' ends. A later start waits that long for an ending copy.
std::chrono::milliseconds longestShutdown();

} // namespace qv
