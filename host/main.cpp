#include "build_info.h"
#include "main.h"
#include "plugins/register_plugins.h"
#include "utils/console.h"
#include "utils/detach.h"

#include <QApplication>
#include <QMainWindow>

namespace {

QCoro::Task<void> boot()
{
    try {
        co_await qv::main();
    } catch (const std::exception &e) {
        qv::consoleLine(QStringLiteral("main"), QStringLiteral("start-up failed: %1").arg(QString::fromUtf8(e.what())));
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("DA Vezuvedi"));
    QApplication::setApplicationVersion(QStringLiteral(QV_APP_VERSION));
    QApplication::setQuitOnLastWindowClosed(true);

    qv::registerHostPlugins();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("DA Vezuvedi"));
    window.resize(1280, 800);
    window.show();

    qv::detach(boot());
    return app.exec();
}
