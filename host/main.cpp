#include "main.h"

#include "build_info.h"
#include "i18n/app_translations.h"
#include "plugins/register_plugins.h"
#include "plugins/settings_preferences.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"
#include "utils/process_signals.h"
#include "utils/work_pools.h"
#include "window/main_window.h"
#include "window/single_instance.h"

#include <QApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

void nameTheApplication()
{
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("DA Vezuvedi"));
    QApplication::setApplicationVersion(QStringLiteral(QV_APP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("da-vezuvedi"));
    // Closing the main window quits the application.
    QApplication::setQuitOnLastWindowClosed(true);
}

// A start that opens no window says why on screen, in the operator's language (the one the
// application was last shown in), as well as on the console.
void showRefusal(const QString &consoleText, const QString &key)
{
    qv::consoleLine(QStringLiteral("main"), consoleText);
    const qv::SettingsPreferences preferences;
    const QString language = preferences.value(qv::prefs::appLocale.name()).toString();
    qv::AppTranslations::instance().setLanguage(qv::AppTranslations::resolveLanguage(language));
    QMessageBox box(QMessageBox::Information, QStringLiteral("DA Vezuvedi"), qv::trKey(key), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("qv_start_refused"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// One running copy per user profile: whether this start runs. A later start brings the running
// copy's window forward and ends; one while the running copy ends waits for it first.
bool claimProfile(qv::SingleInstance &instance)
{
    switch (instance.claim()) {
    case qv::SingleInstance::Claim::running:
        return true;
    case qv::SingleInstance::Claim::forwarded:
        qv::consoleLine(QStringLiteral("main"),
                        QStringLiteral("DA Vezuvedi is already running for this user; its window was brought forward"));
        return false;
    case qv::SingleInstance::Claim::unreached:
        showRefusal(QStringLiteral("DA Vezuvedi is already running for this user and did not answer; not started again"),
                    QStringLiteral("start.not_answering"));
        return false;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    nameTheApplication();
    qv::SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), qv::longestShutdown());
    if (!claimProfile(instance))
        return 0;
    // From here a desktop's log-out or shut-down, and a terminal's Ctrl+C or hang-up, quit as the
    // operator does, waiting for the label being sent.
    qv::QuitSignals quitSignals([] { QApplication::quit(); });

    qv::MainWindow window;
    instance.setRaise([&window] { window.bringForward(); });
    window.placeOnScreen();
    qv::registerHostPlugins();
    window.show();

    // The library's entry point runs once the event loop is up.
    QTimer::singleShot(0, &window, [&window] { qv::detach(window.boot([](QWidget *view) { return qv::main(view); })); });
    const int result = app.exec();
    // A start from now on waits for this copy to end (it may still finish a label's send).
    instance.beginEnding();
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
