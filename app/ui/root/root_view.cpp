#include "ui/root/root_view.h"

#include "i18n/app_translations.h"
#include "route/app_pages.h"
#include "route/navigator.h"
#include "sp_util.h"
#include "ui/design/qv_theme.h"
#include "ui/loader_overlay.h"
#include "ui/root/frame_notices.h"
#include "ui/root/frame_print_dialogs.h"
#include "utils/app_constants.h"
#include "utils/preference_keys.h"

#include <QApplication>
#include <QLayout>
#include <QVBoxLayout>

namespace qv {

QString MyApp::initialLanguage(const QString &storedLocale) { return AppTranslations::resolveLanguage(storedLocale); }

MyApp::MyApp(QWidget *parent) : QWidget(parent), m_navigator(new Navigator(this))
{
    setObjectName(u"qv_my_app"_qs);
    setWindowTitle(title());
    AppTranslations::instance().setLanguage(
        initialLanguage(SpUtil::getString(prefs::appLocale.name(), prefs::appLocale.defaultValue)));
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        applyQvTheme(*app);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, buildQvTheme().scaffoldBackground);
    setPalette(p);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    m_navigator->setRoutes(AppPages::routes());
    AppConstants::navigatorKey().root = m_navigator;
}

MyApp::~MyApp() = default;

QWidget *startRootView(QWidget *host)
{
    auto *app = new MyApp;
    auto *root = new Ots(app, host);
    if (host) {
        if (!host->layout())
            new QVBoxLayout(host);
        host->layout()->setContentsMargins(0, 0, 0, 0);
        host->layout()->addWidget(root);
        host->setWindowTitle(app->title());
    } else {
        root->setWindowTitle(app->title());
        root->resize(1280, 800);
    }
    LoaderOverlay::install();
    FrameNotices::install(app->navigator());
    FramePrintDialogs::install();
    app->navigator()->offAllNamed(AppPages::initialRoute());
    root->show();
    return root;
}

} // namespace qv
