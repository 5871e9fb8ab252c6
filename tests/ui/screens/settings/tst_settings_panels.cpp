// The settings screen's other panels against the real preference file, the Secret Service and
// the sample platform: automatic printing (interval choice, the user's print_ping_time from the
// secure store, re-armed timers), automatic sync, language (one full synchronisation per new
// language), the default parts filter, the notification switches and the version text.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/network/login_model.h"
#include "data/notifications/notifications_service.h"
#include "data/sync/sync_service.h"
#include "i18n/app_translations.h"
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "ui/design/qv_switch.h"
#include "ui/frame_fixture.h"
#include "ui/screens/settings/settings_auto_panels.h"
#include "ui/screens/settings/settings_chip.h"
#include "ui/screens/settings/settings_misc_panels.h"
#include "ui/screens/settings/settings_view.h"
#include "utils/app_version.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QComboBox>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace qv;

namespace {

LoginModel userWithPing(qint64 ping)
{
    return LoginModel::fromJson(QJsonObject{
        {"status", 200}, {"data", QJsonObject{{"id", 43}, {"company_id", "7"}, {"sync_time", 2}, {"print_ping_time", ping}}}});
}

} // namespace

class TstSettingsPanels : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    QTemporaryDir scripts;
    std::unique_ptr<SettingsView> view;

    HomeController *home() const { return Controllers::instance().find<HomeController>(); }
    SyncService *sync() const { return getIt().find<SyncService>(); }
    void waitSyncIdle() { QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000); }
    int fullRuns() { return platform.requests(QStringLiteral("/api/v1/sync/reconcile")).size(); }

    SettingsView *show()
    {
        view = std::make_unique<SettingsView>();
        view->resize(1100, 1400);
        view->show();
        return view.get();
    }

    void resetHome()
    {
        Controllers::instance().remove<HomeController>();
        HomeController *h = Controllers::instance().put(std::make_unique<HomeController>());
        h->setLpstatProgram(scripts.filePath("lpstat"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(scripts.isValid());
        QFile f(scripts.filePath("lpstat"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        frame.boot(true);
        setTestToken(platform.operatorToken());
        test::waitFor(setUser(userWithPing(20)));
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        QVERIFY(test::waitFor(sync()->ensureReady()));
        waitSyncIdle();
        resetHome();
    }

    void cleanup()
    {
        view.reset();
        waitSyncIdle();
        AppTranslations::instance().setLanguage("pt");
    }

    void cleanupTestCase()
    {
        view.reset();
        waitSyncIdle();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
    }

    void nearestOption_data()
    {
        QTest::addColumn<int>("wanted");
        QTest::addColumn<int>("option");
        QTest::newRow("20: tie goes up") << 20 << 30;
        QTest::newRow("7") << 7 << 5;
        QTest::newRow("8") << 8 << 10;
        QTest::newRow("1000") << 1000 << 300;
        QTest::newRow("exact 60") << 60 << 60;
        QTest::newRow("90: tie goes up") << 90 << 120;
    }
    void nearestOption()
    {
        QFETCH(int, wanted);
        QFETCH(int, option);
        QCOMPARE(nearestAutoPrintOption(wanted), option);
    }

    void autoPrintFilled_data()
    {
        QTest::addColumn<QString>("enabled"); // "<unset>": absent
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("ping"); // -1: the controller holds no user; the secure store has 20
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("seconds");
        QTest::newRow("nothing stored, ping 20 from the secure store") << "<unset>"
                                                                       << "<unset>" << -1 << true << 30;
        QTest::newRow("nothing stored, ping 0") << "<unset>"
                                                << "<unset>" << 0 << false << 30;
        QTest::newRow("stored false, ping 10") << "false"
                                               << "<unset>" << 10 << false << 10;
        QTest::newRow("other text is off") << "yes"
                                           << "<unset>" << 10 << false << 10;
        QTest::newRow("interval not a number") << "true"
                                               << "abc" << 20 << true << 30;
        QTest::newRow("interval 7") << "<unset>"
                                    << "7" << 20 << true << 5;
        QTest::newRow("interval 1000") << "<unset>"
                                       << "1000" << 0 << false << 300;
    }
    void autoPrintFilled()
    {
        QFETCH(QString, enabled);
        QFETCH(QString, interval);
        QFETCH(int, ping);
        QFETCH(bool, on);
        QFETCH(int, seconds);
        for (const auto &[key, value] :
             {std::pair{prefs::autoPrintEnabled.name(), enabled}, std::pair{prefs::autoPrintInterval.name(), interval}}) {
            if (value == u"<unset>")
                Preferences::current()->remove(key);
            else
                Preferences::current()->setValue(key, value);
        }
        resetHome();
        if (ping >= 0)
            home()->setLoginUser(userWithPing(ping));
        SettingsView *v = show();
        AutoPrintCard *card = v->autoPrintCard();
        QTRY_VERIFY(card->isLoaded());
        QCOMPARE(card->enabled(), on);
        QCOMPARE(card->intervalSeconds(), seconds);
        // On screen: the switch, the drop-down, the dimmed block and the status line.
        QCOMPARE(card->enabledSwitch()->isChecked(), on);
        QCOMPARE(card->intervalCombo()->currentData().toInt(), seconds);
        auto *fx = static_cast<QGraphicsOpacityEffect *>(card->intervalBlock()->graphicsEffect());
        QCOMPARE(fx->opacity(), on ? 1.0 : 0.5);
        QCOMPARE(card->intervalBlock()->testAttribute(Qt::WA_TransparentForMouseEvents), !on);
        QCOMPARE(card->statusText(), on ? QStringLiteral("Activa · a cada %1s").arg(seconds) : QStringLiteral("Desligada"));
        // Showing it wrote nothing.
        QCOMPARE(Preferences::current()->contains(prefs::autoPrintEnabled.name()), enabled != u"<unset>");
        QCOMPARE(Preferences::current()->contains(prefs::autoPrintInterval.name()), interval != u"<unset>");
    }

    void autoPrintChangeRearms()
    {
        Preferences::current()->remove(prefs::autoPrintEnabled.name());
        Preferences::current()->remove(prefs::autoPrintInterval.name());
        resetHome();
        home()->setLoginUser(userWithPing(0));
        home()->restartBackgroundTimers();
        QCOMPARE(home()->autoPrintIntervalMs(), std::nullopt);
        SettingsView *v = show();
        AutoPrintCard *card = v->autoPrintCard();
        QTest::mouseClick(card->enabledSwitch(), Qt::LeftButton);
        QVERIFY(card->enabled());
        QCOMPARE(SpUtil::getString(prefs::autoPrintEnabled.name()), QStringLiteral("true"));
        QCOMPARE(SpUtil::getString(prefs::autoPrintInterval.name()), QStringLiteral("30"));
        QCOMPARE(home()->autoPrintIntervalMs(), 30000);
        QComboBox *combo = card->intervalCombo();
        const int minute = combo->findData(60);
        QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, minute));
        QCOMPARE(SpUtil::getString(prefs::autoPrintInterval.name()), QStringLiteral("60"));
        QCOMPARE(home()->autoPrintIntervalMs(), 60000);
        QTest::mouseClick(card->enabledSwitch(), Qt::LeftButton);
        QCOMPARE(SpUtil::getString(prefs::autoPrintEnabled.name()), QStringLiteral("false"));
        QCOMPARE(home()->autoPrintIntervalMs(), std::nullopt);
    }

    void autoSyncLabels_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0 << "Desligada";
        QTest::newRow("5") << 5 << "A cada 5 min";
        QTest::newRow("45") << 45 << "A cada 45 min";
        QTest::newRow("60") << 60 << "A cada 1 hora";
        QTest::newRow("90") << 90 << "A cada 1 hora";
        QTest::newRow("240") << 240 << "A cada 4 horas";
    }
    void autoSyncLabels()
    {
        QFETCH(int, minutes);
        QFETCH(QString, label);
        QCOMPARE(autoSyncLabel(minutes), label);
    }

    void autoSyncSection()
    {
        Preferences::current()->setValue(prefs::syncAutoMinutes.name(), 45);
        SettingsView *v = show();
        AutoSyncSection *s = v->autoSyncSection();
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(s->minutes(), 45);
        for (SettingsChip *chip : s->chips())
            QVERIFY(!chip->isSelected());
        QCOMPARE(s->statusText(), QStringLiteral("Activa · a cada 45 min"));
        s->findChild<SettingsChip *>("qv_auto_sync_chip_0")->click();
        QCOMPARE(s->statusText(), QStringLiteral("Desligada"));
        QTRY_VERIFY(!sync()->isAutoSyncArmed());
        QCOMPARE(Preferences::current()->value(prefs::syncAutoMinutes.name()).toInt(), 0);
        s->findChild<SettingsChip *>("qv_auto_sync_chip_30")->click();
        QTRY_VERIFY(sync()->isAutoSyncArmed());
        QCOMPARE(sync()->autoSyncIntervalMs(), 30 * 60000);
        QVERIFY(s->findChild<SettingsChip *>("qv_auto_sync_chip_30")->isSelected());
    }

    void language()
    {
        Preferences::current()->setValue(prefs::appLocale.name(), "pt");
        AppTranslations::instance().setLanguage("pt");
        SettingsView *v = show();
        LanguagePanel *panel = v->languagePanel();
        QVERIFY(panel->chips().value("pt")->isSelected());
        const int before = fullRuns();
        // The same language again: stored, no synchronisation.
        panel->chips().value("pt")->click();
        QVERIFY(!sync()->isSyncRunning());
        QCOMPARE(SpUtil::getString(prefs::appLocale.name()), QStringLiteral("pt"));
        // English: every text switches, one full run.
        panel->chips().value("en")->click();
        QCOMPARE(SpUtil::getString(prefs::appLocale.name()), QStringLiteral("en"));
        QCOMPARE(AppTranslations::instance().language(), QStringLiteral("en"));
        QCOMPARE(v->titleLabel()->text(), QStringLiteral("Settings"));
        QCOMPARE(v->printerPanel()->titleLabel()->text(), QStringLiteral("Printer"));
        QVERIFY(panel->chips().value("en")->isSelected());
        QVERIFY(!panel->chips().value("pt")->isSelected());
        waitSyncIdle();
        // A full run reconciles (parts, then vehicles); an incremental one does not.
        const int perRun = fullRuns() - before;
        QVERIFY(perRun > 0);
        panel->chips().value("pt")->click();
        waitSyncIdle();
        QCOMPARE(fullRuns(), before + 2 * perRun);
        QCOMPARE(v->titleLabel()->text(), QStringLiteral("Configurações"));
    }

    void defaultAvailability_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("tap"); // 0: the "all" chip
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("allLit");
        QTest::newRow("last one cannot go") << "2" << 2 << "1" << false;
        QTest::newRow("all") << "3" << 0 << "1,2,3,4" << true;
        QTest::newRow("from all drop waste") << "1,2,3,4" << 4 << "1,2,3" << false;
        QTest::newRow("add reserved") << "1" << 3 << "1,3" << false;
    }
    void defaultAvailability()
    {
        QFETCH(QString, stored);
        QFETCH(int, tap);
        QFETCH(QString, after);
        QFETCH(bool, allLit);
        Preferences::current()->setValue(prefs::partsDefaultAvailability.name(), stored);
        SettingsView *v = show();
        DefaultAvailabilitySection *s = v->defaultAvailabilitySection();
        s->chip(tap)->click();
        QTRY_COMPARE(SpUtil::getString(prefs::partsDefaultAvailability.name()), after);
        QCOMPARE(s->chip(0)->isSelected(), allLit);
        for (int code = 1; code <= 4; ++code)
            QCOMPARE(s->chip(code)->isSelected(), after.split(',').contains(QString::number(code)));
    }

    void notifications()
    {
        Preferences::current()->remove(prefs::notifSound.name());
        Preferences::current()->remove(prefs::notifOs.name());
        auto *service = getIt().find<NotificationsService>();
        QVERIFY(service);
        service->setSoundEnabled(false); // the section takes the stored choice (default on)
        SettingsView *v = show();
        NotificationsPrefsSection *s = v->notificationsSection();
        QVERIFY(service->soundEnabled());
        QVERIFY(!Preferences::current()->contains(prefs::notifSound.name()));
        QTest::mouseClick(s->soundRow()->toggle(), Qt::LeftButton);
        QVERIFY(!s->soundEnabled());
        QVERIFY(!service->soundEnabled());
        QTRY_COMPARE(SpUtil::getBool(prefs::notifSound.name(), true), false);
        QTest::mouseClick(s->osRow()->toggle(), Qt::LeftButton);
        QVERIFY(!service->osEnabled());
        QCOMPARE(s->soundRow()->titleLabel()->text(), QStringLiteral("Som de aviso"));
        // After a restart the service starts with the sound off, before any settings visit.
        view.reset();
        NotificationsService restarted(nullptr);
        QVERIFY(!restarted.soundEnabled());
        QVERIFY(!restarted.osEnabled());
    }

    void versionText_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("text");
        QTest::newRow("with build") << "1.4.0"
                                    << "27"
                                    << "v1.4.0+27";
        QTest::newRow("empty build") << "1.4.0"
                                     << ""
                                     << "v1.4.0";
    }
    void versionText()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, text);
        AppVersion::set(version, build);
        SettingsView *v = show();
        QCOMPARE(v->findChild<QLabel *>("qv_settings_version")->text(), text);
        QCOMPARE(v->findChild<QLabel *>("qv_settings_about_title")->text(), QStringLiteral("DA Vezuvedi — Printer"));
    }

    void panelsInOrder()
    {
        SettingsView *v = show();
        QStringList names;
        for (QWidget *w : v->findChildren<QWidget *>(Qt::FindChildrenRecursively))
            if (w->objectName().startsWith(u"qv_settings_") && qobject_cast<GlassPanel *>(w))
                names.append(w->objectName());
        QCOMPARE(
            names,
            (QStringList{"qv_settings_language", "qv_settings_printer", "qv_settings_auto_print", "qv_settings_auto_sync",
                         "qv_settings_default_avail", "qv_settings_notifications", "qv_settings_zebra", "qv_settings_about"}));
        QVERIFY(v->languagePanel()->topHighlight());
        QVERIFY(!v->printerPanel()->topHighlight());
        QCOMPARE(v->subtitleLabel()->text(), QStringLiteral("Idioma, impressora, auto-print e integração Zebra"));
    }
};

QTEST_MAIN(TstSettingsPanels)
#include "tst_settings_panels.moc"
