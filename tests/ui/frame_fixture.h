#pragma once

// Brings the application frame up for a widget test: the real preference store and secure
// store, the service registry, and the root view mounted in a host widget of a given size.

#include "build_info.h"
#include "data/network/http_client_factory.h"
#include "data/network/login_model.h"
#include "di/controllers.h"
#include "di/get_it.h"
#include "route/navigator.h"
#include "sp_util.h"
#include "support/api_test_stack.h"
#include "support/test_plugins.h"
#include "support/wait_for.h"
#include "ui/di/setup.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/loader_overlay.h"
#include "ui/root/app_menu_bar.h"
#include "ui/root/root_view.h"
#include "ui/screens/splash/splash_controller.h"
#include "utils/app_constants.h"
#include "utils/app_version.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QApplication>
#include <QJsonObject>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace qv::test {

struct Frame
{
    std::unique_ptr<QWidget> host;
    RealPlugins plugins;
    // How often the application menu's Quit was asked for (the host would quit).
    int quitRequests = 0;

    Navigator *nav() const { return Navigator::root(); }

    // Plug-ins, preferences and (when services) the registry; nothing shown yet.
    // beforeReady may replace plug-ins before the preferences are made ready.
    void boot(bool services = true, const std::function<void()> &beforeReady = {})
    {
        plugins = installRealPlugins();
        if (beforeReady)
            beforeReady();
        qv::test::waitFor(SpUtil::getInstance());
        // The version, as the application's start loads it (the update checker compares it).
        if (AppVersion::version().isEmpty())
            AppVersion::set(QStringLiteral(QV_APP_VERSION), QString());
        if (services) {
            CustomHttpOverrides::install();
            qv::test::waitFor(setup());
        }
    }

    // boot() with the services, and the operator (user 42 of company 7) signed in with token as
    // a sign-in leaves the stores; nothing shown yet.
    void bootSignedIn(const QString &token)
    {
        boot(true);
        setTestToken(token);
        qv::test::waitFor(
            setUser(LoginModel::fromJson(QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}})));
    }

    // Mounts the root view in a host of size, under the application's menu bar as the host
    // program has it; the splash waits splashDelayMs before deciding.
    // Unless firstLaunch, "is_first_time" is false (no first-launch clean-up runs).
    void mount(QSize size = QSize(1280, 800), int splashDelayMs = 600000, bool firstLaunch = false)
    {
        SplashController::setDelayMs(splashDelayMs);
        if (!firstLaunch)
            qv::test::waitFor(SpUtil::putBool(prefs::isFirstTime.name(), false));
        host = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(host.get());
        auto *bar = new QMenuBar(host.get());
        column->setMenuBar(bar);
        quitRequests = 0;
        AppMenuBar::install(bar, [this] { ++quitRequests; });
        host->resize(size);
        startRootView(host.get());
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }

    void teardown()
    {
        LoaderOverlay::instance().hide();
        host.reset();
        Controllers::instance().clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppConstants::navigatorKey().root = nullptr;
        getIt().reset();
        resetApp();
    }

    // The dialogs open over the root navigator.
    QList<QvDialog *> dialogs() const { return QvDialog::openDialogs(nav()); }
};

} // namespace qv::test
