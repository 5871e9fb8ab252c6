#include "data/network/dio_client.h"
#include "data/network/quorvel_api.h"
#include "data/notifications/notifications_service.h"
#include "data/repository/quorvel_repository.h"
#include "data/sync/sync_key_provider.h"
#include "data/update/update_service.h"
#include "i18n/app_translations.h"
#include "main.h"
#include "platform/desktop_notifier.h"
#include "platform/package_info.h"
#include "platform/preferences.h"
#include "route/app_pages.h"
#include "ui/design/qv_text_field.h"
#include "ui/frame_fixture.h"
#include "ui/root/frame_notices.h"
#include "ui/screens/login/login_view.h"
#include "ui/screens/splash/splash_view.h"
#include "ui/shell/app_shell.h"
#include "utils/app_version.h"
#include "utils/preference_keys.h"
#include "utils/print_log.h"

#include <QApplication>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

using namespace qv;

namespace {

class FailingNotifier final : public DesktopNotifier
{
public:
    int calls = 0;
    QCoro::Task<bool> initialize(QString) override
    {
        ++calls;
        throw std::runtime_error("no notification server");
        co_return false;
    }
    QCoro::Task<bool> show(DesktopNotification) override { co_return false; }
};

class FailingPackageInfo final : public PackageInfo
{
public:
    QCoro::Task<PackageVersion> load() override
    {
        throw std::runtime_error("no package information");
        co_return {};
    }
};

} // namespace

class TstStartup : public QObject
{
    Q_OBJECT
    std::unique_ptr<QWidget> host;

    void start(const QString &storedLocale = QString())
    {
        test::installRealPlugins();
        if (!storedLocale.isNull())
            Preferences::current()->setValue(prefs::appLocale.name(), storedLocale);
        Preferences::current()->setValue(prefs::isFirstTime.name(), false);
        SplashController::setDelayMs(600000);
        host = std::make_unique<QWidget>();
        host->resize(1100, 720);
        test::waitFor(qv::main(host.get()));
        host->show();
    }

private Q_SLOTS:
    void cleanup()
    {
        host.reset();
        Controllers::instance().clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppConstants::navigatorKey().root = nullptr;
        getIt().reset();
        test::resetApp();
        AppTranslations::instance().setLanguage(u"pt"_qs);
    }

    void registryInItsOrder()
    {
        start();
        GetIt &r = getIt();
        const int http = r.registrationIndex<QNetworkAccessManager>();
        const int dio = r.registrationIndex<DioClient>();
        const int api = r.registrationIndex<QuorvelApi>();
        const int repo = r.registrationIndex<QuorvelRepository>();
        const int keys = r.registrationIndex<SyncKeyProvider>();
        const int notifications = r.registrationIndex<NotificationsService>();
        QCOMPARE(http, 0);
        QVERIFY(http < dio && dio < api && api < repo && repo < keys && keys < notifications);
        // The update checker comes last and is started at once.
        QVERIFY(notifications < r.registrationIndex<UpdateService>());
        QVERIFY(r.get<UpdateService>().started());
        QVERIFY(CustomHttpOverrides::isInstalled());
        // Each lookup gives the one instance created at start.
        QCOMPARE(&r.get<QuorvelRepository>(), r.find<QuorvelRepository>());
    }

    void rootViewAndRoutes()
    {
        start();
        Navigator *nav = Navigator::root();
        QVERIFY(nav);
        QCOMPARE(nav->routeNames(), QStringList({u"/"_qs, u"/LoginScreen"_qs, u"/HomeScreen"_qs, u"/SettingsScreen"_qs}));
        QCOMPARE(nav->stack(), QStringList{u"/"_qs});
        QVERIFY(qobject_cast<SplashView *>(nav->currentView()));
        QVERIFY(Ots::current());
        QCOMPARE(Ots::current()->objectName(), u"overlay_parent"_qs);
        QCOMPARE(LoaderOverlay::findNavigator(), nav);
        QCOMPARE(host->windowTitle(), u"DA Vezuvedi"_qs);
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(0x0B, 0x12, 0x20));
        // "/SettingsScreen" opens the same main window as "/HomeScreen".
        QVERIFY(nav->offAllNamed(u"/SettingsScreen"_qs));
        QVERIFY(qobject_cast<AppShell *>(nav->currentView()));
        QVERIFY(nav->offAllNamed(u"/HomeScreen"_qs));
        QVERIFY(qobject_cast<AppShell *>(nav->currentView()));
        QCOMPARE(nav->stack(), QStringList{u"/HomeScreen"_qs});
        QVERIFY(!nav->offAllNamed(u"/Nowhere"_qs));
        QCOMPARE(nav->currentRoute(), u"/HomeScreen"_qs);
    }

    void storedLanguageAppliesFromTheStart_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("language");
        QTest::newRow("none") << QString() << "pt";
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("xx") << "xx"
                            << "pt";
    }

    void storedLanguageAppliesFromTheStart()
    {
        QFETCH(QString, stored);
        QFETCH(QString, language);
        AppTranslations::instance().setLanguage(u"it"_qs);
        start(stored);
        QCOMPARE(AppTranslations::instance().language(), language);
    }

    void printLogSwitch_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("on");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
    }

    void printLogSwitch()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, on);
        PrintLog::setEnabled(false);
        test::installRealPlugins();
        if (stored.isValid())
            Preferences::current()->setValue(prefs::enablePrintLog.name(), stored);
        test::resetApp();
        start();
        QCOMPARE(PrintLog::isEnabled(), on);
        PrintLog::setEnabled(false);
    }

    void notificationsAndVersionFailuresDoNotStopTheStart()
    {
        auto notifier = std::make_unique<FailingNotifier>();
        FailingNotifier *n = notifier.get();
        PluginRegistry::instance().add<DesktopNotifier>(std::move(notifier));
        PluginRegistry::instance().add<PackageInfo>(std::make_unique<FailingPackageInfo>());
        AppVersion::set(QString(), QString());
        start();
        QCOMPARE(n->calls, 1);
        QVERIFY(Navigator::root());
        QCOMPARE(Navigator::root()->currentRoute(), u"/"_qs);
        QCOMPARE(AppVersion::version(), QString());
    }

    void aSecondSetupFails()
    {
        start();
        bool failed = false;
        try {
            test::waitFor(setup());
        } catch (const std::exception &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // Through the splash to the login screen, as the program starts: the caret is in "Email"
    // however the window's activation falls (the host program shows its window before the
    // start; the window may also be active before, or only after, the login screen comes up),
    // and what is typed next fills the field. Several starts of each.
    void theCaretStartsInEmail_data()
    {
        QTest::addColumn<QString>("activation");
        for (int run = 1; run <= 3; ++run)
            for (const char *when : {"window first", "window after the start", "window active after the login screen"})
                QTest::addRow("%s #%d", when, run) << QString::fromLatin1(when);
    }
    void theCaretStartsInEmail()
    {
        QFETCH(QString, activation);
        test::installRealPlugins();
        Preferences::current()->setValue(prefs::isFirstTime.name(), false);
        SplashController::setDelayMs(50);
        host = std::make_unique<QWidget>();
        host->resize(1100, 720);
        std::unique_ptr<QWidget> other;
        if (activation == u"window first") {
            host->show();
            host->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(host.get()));
        } else if (activation == u"window active after the login screen") {
            // Another window is active while the login screen comes up.
            host->show();
            QVERIFY(QTest::qWaitForWindowExposed(host.get()));
            other = std::make_unique<QWidget>();
            other->resize(200, 100);
            other->show();
            other->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(other.get()));
        }
        test::waitFor(qv::main(host.get()));
        if (activation == u"window after the start") {
            host->show();
            host->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(host.get()));
        }
        Navigator *nav = Navigator::root();
        QVERIFY(nav);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginView *>(nav->currentView()) && nav->currentView()->isVisible(), 30000);
        auto *login = qobject_cast<LoginView *>(nav->currentView());
        QLineEdit *email = login->emailField()->edit();
        if (other) {
            host->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(host.get()));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(email->hasFocus(),
                                  qPrintable(QApplication::focusWidget()
                                                 ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className())
                                                 : u"no focus"_qs),
                                  30000);
        const QString typed = u"op@x.pt"_qs;
        for (const QChar c : typed)
            QTest::keyClick(host->windowHandle(), c.toLatin1());
        QCOMPARE(email->text(), typed);
    }

    void noticesShowOverTheWindow()
    {
        start();
        QVERIFY(UiNotices::current() == &FrameNotices::instance());
        QVERIFY(AppConstants::showGetSnackBar(u"Sem ligação"_qs) != 0);
        QWidget *notice = FrameNotices::instance().floatingNotice();
        QVERIFY(notice && notice->isVisible());
        QVERIFY(notice->y() > host->height() / 2); // at the bottom
        int retries = 0;
        AppConstants::showSnackBar(u"No Internet"_qs, host.get(), [&retries] { ++retries; });
        QWidget *bar = FrameNotices::instance().snackBar();
        QVERIFY(bar && bar->isVisible());
        auto *action = bar->findChild<QPushButton *>(u"qv_snack_bar_action"_qs);
        QVERIFY(action);
        QCOMPARE(action->text(), u"Retry"_qs);
        action->click();
        QCOMPARE(retries, 1);
        QVERIFY(!FrameNotices::instance().snackBar());
        // "Unauthorized" shows nothing.
        AppConstants::showSnackBar(u"Unauthorized"_qs, host.get(), {});
        QVERIFY(!FrameNotices::instance().snackBar());
    }
};

QTEST_MAIN(TstStartup)
#include "tst_startup.moc"
