#include "main.h"

#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/network/http_client_factory.h"
#include "di/controllers.h"
#include "di/get_it.h"
#include "platform/command_runner.h"
#include "platform/desktop_notifier.h"
#include "platform/secure_storage.h"
#include "printing/print_journal.h"
#include "services/print_history.h"
#include "sp_util.h"
#include "ui/di/setup.h"
#include "ui/loader_overlay.h"
#include "ui/root/quit_notice.h"
#include "ui/root/root_view.h"
#include "ui/shell/app_shell.h"
#include "utils/app_constants.h"
#include "utils/app_version.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"
#include "utils/print_log.h"
#include "utils/process_signals.h"
#include "utils/work_pools.h"

#include <QApplication>
#include <QPointer>

#include <chrono>
#include <stdexcept>

namespace qv {

namespace {

using namespace std::chrono_literals;

// The services' own work gets this long to end once they are closed; the whole shut-down
// stays well under the few seconds an operator waits for a window to go.
constexpr auto kServicesDrain = 1500ms;
constexpr auto kCommandsDrain = 300ms;
// A send to a printer ends within its own limits (a USB job's write and its status replies, a
// Zebra's connection and write, a spooler command); this only bounds a send that never does.
constexpr auto kSendsDrain = 120s;
// The worker pools' tasks in progress at the end: renders stop at their next check, the rest
// is short; a task that never returns (a transfer its device never answers) is left behind.
constexpr auto kPoolsDrain = 1500ms;

QPointer<QWidget> g_root;
QPointer<QWidget> g_hostWindow;
bool g_running = false;

// The quit waits for the labels being sent, with a notice in the place of the main window
// (its screens have gone) saying how many are being finished.
void finishSends()
{
    if (PrintJournal::sendsInProgress() == 0)
        return;
    consoleLine(u"main"_qs, u"waiting for the label being sent to the printer"_qs);
    QuitNotice notice(g_hostWindow);
    notice.setSends(PrintJournal::sendsInProgress());
    notice.show();
    if (g_hostWindow)
        g_hostWindow->hide();
    const bool done = runEventsUntil(
        [&notice] {
            const int sends = PrintJournal::sendsInProgress();
            if (sends > 0)
                notice.setSends(sends);
            return sends == 0;
        },
        kSendsDrain);
    if (!done)
        consoleLine(u"main"_qs, u"the label being sent has no outcome yet; it is printed by hand only"_qs);
}

} // namespace

std::chrono::milliseconds longestShutdown() { return kSendsDrain + kServicesDrain + 2 * kCommandsDrain + kPoolsDrain; }

QCoro::Task<void> main(QWidget *hostView)
{
    // 1. The interface toolkit must be up before anything talks to the plug-ins.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        throw std::runtime_error("the application object is not a QApplication");
    // The worker pools every later step's background work runs on.
    WorkPools::start();
    // A file-size limit makes an over-long write fail (an export ends with its error) instead
    // of killing the application.
    ignoreFileSizeLimitSignal();

    // 2. Every later step and every screen relies on the preference store being ready.
    co_await SpUtil::getInstance();

    // 3. The version; without it the application still starts.
    try {
        co_await AppVersion::load();
    } catch (...) {}

    // 4. The print log, read once; nothing switches it off later.
    if (SpUtil::getBool(prefs::enablePrintLog.name(), prefs::enablePrintLog.defaultValue))
        PrintLog::setEnabled(true);

    // 5. The secure store of the signed-in operator is the host's secure-storage plug-in; the
    //    sign-in entries ("login_user", "access_token", "setting_user") live there.
    if (!SecureStorage::current())
        consoleLine(u"main"_qs, u"no secure store is registered: sign-in data cannot be kept"_qs);

    // Every HTTP client of the process verifies certificates and follows redirects only within
    // its origin; installed before the registry creates the platform client.
    CustomHttpOverrides::install();

    // 6. The service registry.
    co_await setup();

    // 7. Desktop notifications.
    try {
        if (DesktopNotifier *notifier = DesktopNotifier::current())
            co_await notifier->initialize(u"DA Vezuvedi"_qs);
    } catch (...) {}

    // 8. The root view, with the main window as the view of its main routes.
    AppShell::install();
    g_running = true;
    g_hostWindow = hostView ? hostView->window() : nullptr;
    g_root = startRootView(hostView);
}

namespace {

void endPools()
{
    if (!WorkPools::end(kPoolsDrain))
        consoleLine(u"main"_qs, u"%1 worker tasks did not end; the process ends without them"_qs.arg(WorkPools::leftRunning()));
}

} // namespace

void shutdown()
{
    if (!g_running && getIt().size() == 0) {
        endPools();
        return;
    }
    g_running = false;

    // 1. The screens: the root view with its routes and dialogs, the windows of their own the
    //    screens opened, then the controllers the routes registered (timers, real-time
    //    connection, printer listings end with them).
    LoaderOverlay::instance().hide();
    delete g_root.data();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QPointer<QWidget> window : windows) {
        if (!window || window->parentWidget() || window == g_hostWindow)
            continue;
        if (QByteArray(window->metaObject()->className()).startsWith("qv::"))
            delete window.data();
    }
    Controllers::instance().clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppConstants::navigatorKey().root = nullptr;

    // 2. A label being sent to a printer when the operator quit: its print run has ended with
    //    its controller, so nothing else is sent, but that send ends (within its own time
    //    limit) and its outcome is written before anything it needs goes.
    finishSends();
    // The journal's last lines (the outcomes just reported) reach the disk, and its writer ends.
    PrintJournal::waitForWrites();

    // 3. The services, the last registered first.
    getIt().reset(kServicesDrain);

    // 4. Commands still running (a print submission outliving its screen) are killed.
    if (CommandRunner::running() > 0) {
        CommandRunner::cancelAll();
        drainDetached(kCommandsDrain);
    }
    // History entries the last label's attempt added after the quit are stored now.
    detach(PrintHistory::flush());
    drainDetached(kCommandsDrain);
    if (detachedRunning() > 0)
        consoleLine(u"main"_qs, u"%1 tasks still running at shut-down"_qs.arg(detachedRunning()));

    // 5. The worker pools (nothing of the services waits on them any more), the local store,
    //    then the plug-ins.
    endPools();
    ReadWorker::reset();
    ReadWorker::endThread();
    LocalDb::closeNow();
    PluginRegistry::instance().clear();
}

} // namespace qv
