// The status bar of the main window on the real frame, with a fixed clock: its items, the
// counts once a synchronisation has opened the local copy, the synchronisation chip's rules
// and ages, the update chip, and the language flags.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/network/login_model.h"
#include "data/sync/sync_service.h"
#include "data/update/update_service.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "ui/frame_fixture.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/shell_screens.h"
#include "ui/shell/status_bar.h"
#include "utils/clock.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace qv;

Q_DECLARE_METATYPE(qv::Glyph)

namespace {
const QColor kGreen(0x22, 0xC5, 0x5E);
const QColor kAmber(0xF5, 0x9E, 0x0B);
const QColor kViolet(0xA7, 0x8B, 0xFA);
} // namespace

class TstStatusBar : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    FixedClock clock{QDateTime(QDate(2026, 3, 7), QTime(9, 5, 0))};
    QDateTime syncedAt;

    AppShell *shell() const { return qobject_cast<AppShell *>(frame.nav()->currentView()); }
    StatusBar *bar() const { return shell() ? shell()->statusSlot()->findChild<StatusBar *>() : nullptr; }
    SyncService *sync() const { return getIt().find<SyncService>(); }
    UpdateService *updates() const { return getIt().find<UpdateService>(); }

private Q_SLOTS:
    void initTestCase()
    {
        Clock::setInstance(&clock);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        ShellScreens::setBuilder(QvTab::parts, [] { return buildTitleOnlyScreen(QvTab::parts); });
        ShellScreens::setBuilder(QvTab::vehicles, [] { return buildTitleOnlyScreen(QvTab::vehicles); }); // likewise
        frame.boot(true);
        setTestToken(platform.operatorToken());
        test::waitFor(
            setUser(LoginModel::fromJson(QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}})));
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        QTRY_VERIFY(!updates()->checking());
        frame.mount(QSize(1280, 800));
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(u"/HomeScreen"_qs));
        QVERIFY(bar());
        QTRY_VERIFY(bar()->isVisible());
    }

    void cleanupTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000);
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
        Clock::setInstance(nullptr);
    }

    // Before the local copy opens, then while the first synchronisation holds at its first
    // page, then after it: counts, the synchronisation chip and the fixed items.
    void itemsBeforeDuringAndAfterTheFirstSync()
    {
        StatusBar *b = bar();
        QCOMPARE(b->height(), 28);
        QCOMPARE(b->connectedChip()->text(), u"Ligado"_qs);
        QCOMPARE(b->connectedChip()->glyph(), Glyph::wifi);
        QCOMPARE(b->connectedChip()->color(), kGreen);
        QCOMPARE(b->printerChip()->text(), u"Imprima Etiquetas"_qs);
        QCOMPARE(b->printerChip()->color(), QColor(0x9F, 0xD0, 0x5A));
        QCOMPARE(b->partsChip()->glyph(), Glyph::wrench);
        QCOMPARE(b->vehiclesChip()->color(), QColor(0x67, 0xE8, 0xF9));
        QTRY_VERIFY(!b->isCounting());
        QCOMPARE(b->partsChip()->text(), u"0 peças"_qs);
        QCOMPARE(b->vehiclesChip()->text(), u"0 viaturas"_qs);
        QCOMPARE(b->syncChip()->text(), u"Sem sincronização"_qs);
        QCOMPARE(b->syncChip()->glyph(), Glyph::cloudDown);
        QCOMPARE(b->syncChip()->color(), kAmber);
        QCOMPARE(b->versionLabel()->text(), u"v%1"_qs.arg(QStringLiteral(QV_APP_VERSION)));
        QVERIFY(b->versionLabel()->font().styleHint() == QFont::Monospace);
        QVERIFY(QFontInfo(b->versionLabel()->font()).fixedPitch());
        QVERIFY(!b->updateChip()->isVisible()); // the manifest names this version

        platform.holdNext(u"/api/v1/sync/parts"_qs);
        QPointer<SyncService> service = sync();
        auto readiness = [](QPointer<SyncService> s) -> QCoro::Task<void> {
            if (s)
                co_await s->ensureReady();
        };
        auto running = readiness(service);
        QTRY_VERIFY(sync()->status().running());
        QTRY_VERIFY(!platform.requests(u"/api/v1/sync/parts"_qs).isEmpty()); // held: its first page waits
        QCOMPARE(b->syncChip()->text(), u"A sincronizar… 0/0"_qs);
        QCOMPARE(b->syncChip()->glyph(), Glyph::sync);
        QCOMPARE(b->syncChip()->color(), kViolet);
        QCOMPARE(platform.release(u"/api/v1/sync/parts"_qs), 1);

        QTRY_VERIFY_WITH_TIMEOUT(!sync()->isSyncRunning(), 60000);
        QTRY_VERIFY(!b->isCounting());
        QCOMPARE(b->partsChip()->text(), u"450 peças"_qs);
        QCOMPARE(b->vehiclesChip()->text(), u"60 viaturas"_qs);
        QVERIFY(sync()->status().lastSyncAt());
        syncedAt = *sync()->status().lastSyncAt();
        QCOMPARE(syncedAt, clock.now());
        QCOMPARE(b->syncChip()->text(), u"Sync agora"_qs);
        QCOMPARE(b->syncChip()->color(), kGreen);
        QVERIFY(b->countsRun() >= 2);
    }

    // The chip's age and colour as the clock moves on (each repaint recomputes them).
    void syncAge_data()
    {
        QTest::addColumn<qint64>("secs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("stale");
        QTest::newRow("59 s") << qint64(59) << "Sync agora" << false;
        QTest::newRow("61 s") << qint64(61) << "Sync há 1m" << false;
        QTest::newRow("61 min") << qint64(61 * 60) << "Sync há 1h" << false;
        QTest::newRow("1 h 59") << qint64(119 * 60) << "Sync há 1h" << false;
        QTest::newRow("2 h") << qint64(7200) << "Sync há 2h" << true;
        QTest::newRow("23 h 59") << qint64(23 * 3600 + 59 * 60) << "Sync há 23h" << true;
        QTest::newRow("25 h") << qint64(25 * 3600) << "Sync há 1d" << true;
    }
    void syncAge()
    {
        QFETCH(qint64, secs);
        QFETCH(QString, text);
        QFETCH(bool, stale);
        QVERIFY(syncedAt.isValid());
        clock.set(syncedAt.addSecs(secs));
        bar()->refresh();
        QCOMPARE(bar()->syncChip()->text(), text);
        QCOMPARE(bar()->syncChip()->color(), stale ? kAmber : kGreen);
        clock.set(syncedAt);
    }

    void repaintsEveryMinute()
    {
        auto *timer = bar()->findChild<QTimer *>();
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 60000);
        clock.set(syncedAt.addSecs(5 * 60));
        QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
        QCOMPARE(bar()->syncChip()->text(), u"Sync há 5m"_qs);
        clock.set(syncedAt);
    }

    void humanLastAges_data()
    {
        QTest::addColumn<qint64>("secs");
        QTest::addColumn<QString>("text");
        QTest::newRow("future") << qint64(-3600) << "agora";
        QTest::newRow("0") << qint64(0) << "agora";
        QTest::newRow("59 s") << qint64(59) << "agora";
        QTest::newRow("60 s") << qint64(60) << "há 1m";
        QTest::newRow("59 min 59") << qint64(3599) << "há 59m";
        QTest::newRow("24 h") << qint64(86400) << "há 1d";
        QTest::newRow("9 days") << qint64(9 * 86400 + 7) << "há 9d";
    }
    void humanLastAges()
    {
        QFETCH(qint64, secs);
        QFETCH(QString, text);
        QCOMPARE(humanLast(clock.now().addSecs(-secs)), text);
    }

    void languageFlag_data()
    {
        QTest::addColumn<QString>("stored"); // "<unset>": absent
        QTest::addColumn<QString>("shown");
        QTest::newRow("absent") << "<unset>" << u"🇵🇹  PT"_qs;
        QTest::newRow("de") << "de" << u"🇩🇪  DE"_qs;
        QTest::newRow("en") << "en" << u"🇬🇧  EN"_qs;
        QTest::newRow("it") << "it" << u"🇮🇹  IT"_qs;
        QTest::newRow("unknown") << "xx" << u"🇵🇹  XX"_qs;
        QTest::newRow("empty") << "" << u"🇵🇹  "_qs;
    }
    void languageFlag()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        if (stored == u"<unset>")
            test::waitFor(SpUtil::remove(prefs::appLocale.name()));
        else
            test::waitFor(SpUtil::putString(prefs::appLocale.name(), stored));
        bar()->refresh();
        QCOMPARE(bar()->localeLabel()->text(), shown);
        test::waitFor(SpUtil::remove(prefs::appLocale.name()));
    }

    // The update chip follows the published result; a click runs the manual check.
    void updateChip()
    {
        platform.control(
            "POST", u"/manifest"_qs,
            QJsonObject{{u"channel"_qs, u"stable"_qs}, {u"manifest"_qs, QJsonObject{{u"latest_version"_qs, u"1.5.0"_qs}}}});
        QVERIFY(test::waitFor(updates()->checkForUpdates()));
        QVERIFY(bar()->updateChip()->isVisible());
        QCOMPARE(bar()->updateChip()->text(), u"Update 1.5.0"_qs);
        QVERIFY(bar()->updateChip()->x() > bar()->printerChip()->x());
        QVERIFY(bar()->updateChip()->x() < bar()->localeLabel()->x());

        bar()->updateChip()->click();
        QTRY_VERIFY(!frame.dialogs().isEmpty() && frame.dialogs().last()->objectName() == u"qv_update_available");
        frame.dialogs().last()->done(-1);

        platform.control("POST", u"/manifest"_qs,
                         QJsonObject{{u"channel"_qs, u"stable"_qs},
                                     {u"manifest"_qs, QJsonObject{{u"latest_version"_qs, QStringLiteral(QV_APP_VERSION)}}}});
        QVERIFY(test::waitFor(updates()->checkForUpdates()));
        QVERIFY(!bar()->updateChip()->isVisible());
    }
};

QTEST_MAIN(TstStatusBar)
#include "tst_status_bar.moc"
