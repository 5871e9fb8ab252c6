// Writes screenshots of the main window's update prompts, status bar, bell panel and
// notifications history under the build folder (build/tests/screenshots/) for review.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/notifications/notif_store.h"
#include "data/notifications/notifications_service.h"
#include "data/update/update_service.h"
#include "support/sample_platform.h"
#include "ui/frame_fixture.h"
#include "ui/screens/notifications/notifications_history_dialog.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/notif_bell.h"
#include "ui/shell/shell_screens.h"
#include "ui/shell/shell_toolbar.h"
#include "ui/shell/update_dialogs.h"

#include <QDir>
#include <QTest>

using namespace qv;

class TstShellScreenshots : public QObject
{
    Q_OBJECT
    test::Frame frame;
    SamplePlatform platform;
    QString folder;

    AppShell *shell() const { return qobject_cast<AppShell *>(frame.nav()->currentView()); }

    void save(const QString &name)
    {
        QTest::qWait(400);
        const QImage shot = frame.host->grab().toImage();
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(folder + u"/"_qs + name + u".png"_qs));
        QVERIFY(shot.pixelColor(5, shot.height() - 5) != shot.pixelColor(shot.width() / 2, shot.height() / 2)
                || shot.pixelColor(shot.width() / 4, 20) != shot.pixelColor(5, 5));
    }
    void openShell(const QJsonObject &manifest)
    {
        platform.control("POST", u"/manifest"_qs, QJsonObject{{u"channel"_qs, u"stable"_qs}, {u"manifest"_qs, manifest}});
        frame.boot(true);
        getIt().get<NotificationsService>().setSoundEnabled(false);
        getIt().get<NotificationsService>().setOsEnabled(false);
        QTRY_VERIFY(!getIt().get<UpdateService>().checking());
        frame.mount(QSize(1280, 800));
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(u"/HomeScreen"_qs));
        QTRY_VERIFY(shell() && shell()->isVisible());
    }

private Q_SLOTS:
    void initTestCase()
    {
        folder = QCoreApplication::applicationDirPath() + u"/screenshots"_qs;
        QDir().mkpath(folder);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        ShellScreens::setBuilder(QvTab::parts, [] { return buildTitleOnlyScreen(QvTab::parts); });
        ShellScreens::setBuilder(QvTab::vehicles, [] { return buildTitleOnlyScreen(QvTab::vehicles); }); // likewise
    }

    void cleanup()
    {
        frame.teardown();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
    }

    void bannerStatusBarAndBell()
    {
        openShell(QJsonObject{{u"latest_version"_qs, u"1.5.0"_qs}, {u"release_notes_url"_qs, u"https://example.org/notes"_qs}});
        auto &notifs = getIt().get<NotificationsService>();
        for (int i = 0; i < 4; ++i)
            test::waitFor(
                notifs.ingest(QJsonObject{{u"id"_qs, 300 + i},
                                          {u"title"_qs, u"Encomenda %1 pronta"_qs.arg(300 + i)},
                                          {u"message"_qs, u"A encomenda foi paga e aguarda etiqueta para envio ao cliente."_qs},
                                          {u"type"_qs, u"order"_qs}}));
        notifs.markAsRead(u"300"_qs);
        save(u"shell_banner_statusbar"_qs);
        shell()->toolbar()->bellSlot()->findChild<NotifBell *>()->toggle();
        save(u"shell_bell_panel"_qs);
        shell()->toolbar()->bellSlot()->findChild<NotifBell *>()->toggle();
        openUpdateAvailableDialog(shell(), *getIt().get<UpdateService>().info());
        save(u"update_available_dialog"_qs);
    }

    void forcedScreen()
    {
        openShell(QJsonObject{{u"latest_version"_qs, u"2.0.0"_qs}, {u"min_required_version"_qs, u"1.5.0"_qs}});
        save(u"update_forced"_qs);
    }

    void historyDialog()
    {
        openShell(QJsonObject{{u"latest_version"_qs, QStringLiteral(QV_APP_VERSION)}});
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        QVERIFY(test::waitFor(LocalDb::open(u"screenshot-passphrase"_qs)));
        for (int i = 0; i < 12; ++i) {
            QvNotification n;
            n.id = QString::number(700 + i);
            n.ts = QDateTime(QDate(2026, 3, 7), QTime(9, 5)).addSecs(-3600 * i);
            n.title = u"Peça reservada %1"_qs.arg(i);
            n.body = i % 2 ? u"Motor de arranque reservado para o cliente."_qs : QString();
            n.type = i % 3 ? u"part_inventory"_qs : u"general"_qs;
            n.read = i > 3;
            notif_store::insert(n);
        }
        auto *d = openNotificationsHistoryDialog(shell());
        auto *h = d->findChild<NotificationsHistoryDialog *>();
        QTRY_VERIFY(h->reachedEnd());
        h->toggleSelect(u"701"_qs);
        h->toggleSelect(u"703"_qs);
        save(u"notifications_history"_qs);
        d->done(-1);
    }
};

QTEST_MAIN(TstShellScreenshots)
#include "tst_shell_screenshots.moc"
