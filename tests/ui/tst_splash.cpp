#include "data/network/login_model.h"
#include "i18n/app_translations.h"
#include "platform/preferences.h"
#include "plugins/keychain_secure_storage.h"
#include "ui/design/ai_logo.h"
#include "ui/frame_fixture.h"
#include "ui/screens/splash/splash_controller.h"
#include "ui/screens/splash/splash_view.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QCoroTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

using namespace qv;

namespace {

// The real secure store, with every removal taking a while (a slow keyring).
class SlowRemovals final : public SecureStorage
{
public:
    explicit SlowRemovals(QString service) : m_inner(std::move(service)) {}
    QCoro::Task<SecureResult> read(QString key) override { co_return co_await m_inner.read(key); }
    QCoro::Task<SecureResult> write(QString key, QString value) override { co_return co_await m_inner.write(key, value); }
    QCoro::Task<SecureResult> remove(QString key) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(150));
        co_return co_await m_inner.remove(key);
    }

private:
    KeychainSecureStorage m_inner;
};

} // namespace

class TstSplash : public QObject
{
    Q_OBJECT
    test::Frame frame;

private Q_SLOTS:
    void cleanup() { frame.teardown(); }

    void decision_data()
    {
        QTest::addColumn<bool>("firstLaunch");
        QTest::addColumn<QString>("storedUser"); // "" none, "valid", or raw text
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("route");
        QTest::newRow("first launch, nothing stored") << true << "" << 0 << "/LoginScreen";
        // Data of an earlier installation is cleared before the stored user is read.
        QTest::newRow("first launch, user left behind") << true << "valid" << 0 << "/LoginScreen";
        QTest::newRow("first launch, user left behind, 1 s") << true << "valid" << 1000 << "/LoginScreen";
        QTest::newRow("second launch, nothing stored") << false << "" << 0 << "/LoginScreen";
        QTest::newRow("second launch, user stored") << false << "valid" << 1000 << "/HomeScreen";
        QTest::newRow("second launch, not JSON") << false << "{oops" << 0 << "/LoginScreen";
        QTest::newRow("second launch, null") << false << "null" << 0 << "/LoginScreen";
    }

    void decision()
    {
        QFETCH(bool, firstLaunch);
        QFETCH(QString, storedUser);
        QFETCH(int, delayMs);
        QFETCH(QString, route);
        frame.boot(true, [this] {
            PluginRegistry::instance().add<SecureStorage>(std::make_unique<SlowRemovals>(frame.plugins.service));
        });
        if (storedUser == u"valid") {
            LoginModel user = LoginModel::fromJson(
                QJsonDocument::fromJson(R"({"status":200,"data":{"id":42,"name":"Operador Demo","access_token":"t0k"}})")
                    .object());
            test::waitFor(setUser(user));
            test::waitFor(SpUtil::putString(prefs::accessToken.name(), u"t0k"_qs));
        } else if (!storedUser.isEmpty()) {
            test::waitFor(SpUtil::putString(prefs::loginUser.name(), storedUser));
        }
        if (firstLaunch)
            Preferences::current()->remove(prefs::isFirstTime.name());
        frame.mount(QSize(1280, 800), delayMs, firstLaunch);
        QCOMPARE(frame.nav()->currentRoute(), u"/"_qs);
        // What is stored at the moment the splash decides.
        QString tokenAtDecision = u"unset"_qs;
        connect(frame.nav(), &Navigator::routeChanged, this, [&tokenAtDecision] {
            if (tokenAtDecision == u"unset")
                tokenAtDecision = SpUtil::getString(prefs::accessToken.name());
        });
        QTRY_COMPARE_WITH_TIMEOUT(frame.nav()->currentRoute(), route, 30000);
        // Nothing remains below the new route.
        QCOMPARE(frame.nav()->stack(), QStringList{route});
        QVERIFY(!SpUtil::getBool(prefs::isFirstTime.name(), true));
        if (firstLaunch) {
            // The clean-up had finished when the stored user was read.
            QCOMPARE(tokenAtDecision, QString());
            QVERIFY(!test::waitFor(getUser()).has_value());
            QCOMPARE(SpUtil::getString(prefs::accessToken.name()), QString());
            QTRY_VERIFY(!test::secretToolLookup(frame.plugins.service, prefs::loginUser.name()).has_value()
                        || test::secretToolLookup(frame.plugins.service, prefs::loginUser.name())->isEmpty());
        }
        // The splash's controller went with its route.
        QTRY_VERIFY(!Controllers::instance().isRegistered<SplashController>());
    }

    // A splash closed during its pause (the window shut at start-up) decides nothing, and its
    // wait ends with it instead of lingering for the rest of the pause.
    void closedDuringThePause()
    {
        frame.boot(true);
        test::waitFor(SpUtil::putBool(prefs::isFirstTime.name(), false));
        SplashController::setDelayMs(600000);
        auto *ctrl = new SplashController;
        bool ended = false;
        auto watch = [](QCoro::Task<void> t, bool &flag) -> QCoro::Task<void> {
            co_await std::move(t);
            flag = true;
        };
        QCoro::Task<void> running = watch(ctrl->navigateToNextScreen(), ended);
        QVERIFY(!ended);
        delete ctrl;
        QVERIFY(ended);
        test::waitFor(std::move(running));
    }

    void content()
    {
        frame.boot(false);
        frame.mount(QSize(1280, 800));
        auto *splash = qobject_cast<SplashView *>(frame.nav()->currentView());
        QVERIFY(splash);
        QVERIFY(Controllers::instance().isRegistered<SplashController>());
        QCOMPARE(splash->loadingLabel()->text(), u"A carregar…"_qs);
        AppTranslations::instance().setLanguage(u"en"_qs); // not translated
        QCOMPARE(splash->loadingLabel()->text(), u"A carregar…"_qs);
        AppTranslations::instance().setLanguage(u"pt"_qs);
        auto *logo = splash->findChild<AiLogo *>();
        QVERIFY(logo);
        QCOMPARE(logo->logoSize(), 112.0);
        QCOMPARE(logo->resolvedVariant(), sessionHeroLogoVariant());
        QVERIFY(logo->isAnimating());
    }
};

QTEST_MAIN(TstSplash)
#include "tst_splash.moc"
