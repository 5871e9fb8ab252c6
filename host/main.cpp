#include "main.h"

#include "build_info.h"
#include "plugins/register_plugins.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/work_pools.h"
#include "window/main_window.h"
#include "window/single_instance.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("DA Vezuvedi"));
    QApplication::setApplicationVersion(QStringLiteral(QV_APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("da-vezuvedi"));
    // Closing the main window quits the application.
    QApplication::setQuitOnLastWindowClosed(true);

    // One running copy per user profile: a later start brings the running copy's window
    // forward and ends here.
    qv::SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    switch (instance.claim()) {
    case qv::SingleInstance::Claim::running:
        break;
    case qv::SingleInstance::Claim::forwarded:
        qv::consoleLine(QStringLiteral("main"),
                        QStringLiteral("DA Vezuvedi is already running for this user; its window was brought forward"));
        return 0;
    case qv::SingleInstance::Claim::unreached:
        qv::consoleLine(QStringLiteral("main"),
                        QStringLiteral("DA Vezuvedi is already running for this user and did not answer; not started again"));
        return 0;
    }

    qv::MainWindow window;
    instance.setRaise([&window] { window.bringForward(); });
    window.placeOnScreen();
    qv::registerHostPlugins();
    window.show();

    // The library's entry point runs once the event loop is up.
    QTimer::singleShot(0, &window, [&window] { qv::detach(window.boot([](QWidget *view) { return qv::main(view); })); });
    const int result = app.exec();
    // A start from now on waits for this copy to end (it may still finish a label's send).
    instance.stopListening();
    // Everything of the application ends here, while the application object still exists.
    qv::shutdown();
    const int code = window.exitCode(result);
    if (qv::WorkPools::leftRunning() > 0) {
        // A worker that never returns (a printer that never answers) cannot be joined, and
        // nothing may be torn down under it: the process ends here, its profile released.
        instance.release();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
