#include "main.h"

#include "build_info.h"
#include "plugins/register_plugins.h"
#include "utils/detach.h"
#include "window/main_window.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("DA Vezuvedi"));
    QApplication::setApplicationVersion(QStringLiteral(QV_APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("da-vezuvedi"));
    // Closing the main window quits the application.
    QApplication::setQuitOnLastWindowClosed(true);

    qv::MainWindow window;
    window.placeOnScreen();
    qv::registerHostPlugins();
    window.show();

    // The library's entry point runs once the event loop is up.
    QTimer::singleShot(0, &window, [&window] { qv::detach(window.boot([](QWidget *view) { return qv::main(view); })); });
    const int result = app.exec();
    // Everything of the application ends here, while the application object still exists.
    qv::shutdown();
    return window.exitCode(result);
}
