// The print queue in the main window, against the sample platform and a private cupsd: it runs
// from sign-in whatever tab is shown (each tab change builds a new screen and deletes the old
// one), so automatic printing prints labels that arrive by real-time event and labels that only
// the refresh finds, on every tab; and a clear leaves on screen what the platform still holds.
#include "data/network/endpoints.h"
#include "data/repository/quorvel_repository.h"
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "support/capture_listener.h"
#include "support/test_cupsd.h"
#include "ui/design/qv_buttons.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/root/frame_notices.h"
#include "ui/screens/queue/home_queue_view.h"
#include "ui/screens/queue/label_card.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell_frame_fixture.h"
#include "utils/console.h"
#include "utils/preference_keys.h"

#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace qv;

namespace {

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

const char *tabName(QvTab tab)
{
    switch (tab) {
    case QvTab::home:
        return "home";
    case QvTab::queue:
        return "queue";
    case QvTab::backups:
        return "backups";
    case QvTab::parts:
        return "parts";
    case QvTab::vehicles:
        return "vehicles";
    case QvTab::templates:
        return "templates";
    case QvTab::history:
        return "history";
    case QvTab::stats:
        return "stats";
    case QvTab::settings:
        return "settings";
    }
    return "?";
}

} // namespace

class TstQueueAcrossTabs : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    test::TestCupsd cupsd;
    test::CaptureListener spool;

    AppShellController *shell() const { return Controllers::instance().find<AppShellController>(); }
    HomeController *home() const { return Controllers::instance().find<HomeController>(); }
    QWidget *screen() const
    {
        auto *s = qobject_cast<AppShell *>(frame.nav()->currentView());
        return s ? s->content()->currentScreen() : nullptr;
    }
    HomeQueueView *view() const { return qobject_cast<HomeQueueView *>(screen()); }
    QJsonObject platformQueue() { return platform.control("GET", QStringLiteral("/queue")).toObject(); }
    static qint64 idOf(const QJsonObject &queued) { return queued["label"]["id"].toInteger(); }

    // One label with its real-time event and one without: both print within a few ticks.
    void bothPrint(const QString &where)
    {
        const int jobs = int(spool.jobs().size());
        const qint64 withEvent = idOf(platform.queueLabel(QStringLiteral("pdf")));
        const qint64 without = idOf(platform.queueLabel(QStringLiteral("pdf"), QJsonObject{{"emit", false}}));
        QTRY_VERIFY2_WITH_TIMEOUT(int(spool.jobs().size()) == jobs + 2, qPrintable(where), 60000);
        // Each status report goes out once its job has reached the spooler: the platform has
        // them a little later.
        const auto reported = [&] {
            const QJsonArray printed = platformQueue()["printed"].toArray();
            return printed.contains(double(withEvent)) && printed.contains(double(without));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(reported(), qPrintable(where), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(home()->queue().isEmpty(), qPrintable(where), 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        QString error;
        QVERIFY(spool.listen());
        QVERIFY2(cupsd.start(&error), qPrintable(error));
        QVERIFY2(cupsd.addQueue("Office", "raw", spool.uri(), &error), qPrintable(error));
        QVERIFY2(test::startPlatformForShell(platform), qPrintable(platform.errorString()));
    }

    void init()
    {
        test::bootSignedIn(frame, platform, QSize(1280, 800));
        // The seeded labels are not these tests'.
        test::waitFor(
            getIt().get<QuorvelRepository>().apiCall(QStringLiteral("/label/queue-clear"), Endpoints::getCommonParam()));
        platform.clearRequests();
        Preferences *prefs = Preferences::current();
        prefs->setValue(prefs::printerName.name(), QStringLiteral("Office"));
        prefs->remove(prefs::zebraHost.name());
        prefs->setValue(prefs::autoPrintInterval.name(), QStringLiteral("1"));
    }

    // The main window of the signed-in operator, on its first tab (the dashboard).
    void openMainWindow(bool autoPrint)
    {
        Preferences::current()->setValue(prefs::autoPrintEnabled.name(),
                                         autoPrint ? QStringLiteral("true") : QStringLiteral("false"));
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/HomeScreen")));
        QCOMPARE(shell()->tab(), QvTab::home);
    }

    void cleanup()
    {
        for (QvDialog *d : frame.dialogs())
            d->done(-1);
        FrameNotices::instance().cancelAllFloatingNotices();
        FrameNotices::instance().clearSnackBars(nullptr);
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        frame.teardown();
    }

    // Signed in on the dashboard, no queue screen ever shown: the main window has started the
    // queue (first fetch, real-time connection, both timers). Then the queue tab, every other
    // tab in turn, the queue again and away again: on each, a label announced by its event and
    // one only the refresh finds both print.
    void printsWhateverTabIsShown()
    {
        const int jobsBefore = int(spool.jobs().size());
        openMainWindow(true);
        QTRY_VERIFY(home() && home()->isActivated());
        QTRY_COMPARE(platform.registerCalls().size(), 1);
        QTRY_COMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-list")).size(), 1);
        QTRY_VERIFY(home()->pollIntervalMs().has_value());
        QCOMPARE(home()->autoPrintIntervalMs(), 1000);
        // The refresh period is the user's (15 minutes): the test shortens the running timer
        // to 2 s, so that "within a period" fits the test.
        QPointer<QTimer> poll = home()->findChild<QTimer *>(QStringLiteral("qv_queue_poll_timer"));
        QVERIFY(poll && poll->isActive());
        QCOMPARE(poll->interval(), 15 * 60000);
        poll->setInterval(2000);
        QVERIFY(!view());
        bothPrint(QStringLiteral("dashboard, before any queue screen"));

        shell()->select(QvTab::queue);
        QVERIFY(view());
        bothPrint(QStringLiteral("queue"));
        for (QvTab tab : kAllTabs) {
            if (tab == QvTab::queue)
                continue;
            shell()->select(tab);
            QCOMPARE(shell()->tab(), tab);
            QVERIFY(screen() && !view());
            QTest::qWait(1500); // it stays there
            bothPrint(QString::fromLatin1(tabName(tab)));
            QVERIFY(poll && poll->isActive());
        }
        shell()->select(QvTab::queue);
        QVERIFY(view());
        bothPrint(QStringLiteral("queue again"));
        shell()->select(QvTab::parts);
        QVERIFY(!view());
        QTest::qWait(1500);
        bothPrint(QStringLiteral("parts again"));
        QVERIFY(frame.dialogs().isEmpty());
        // Each label printed once.
        QCOMPARE(platform.requests(QStringLiteral("/api/v1/label/update-status")).size(), int(spool.jobs().size()) - jobsBefore);
    }

    // "Limpar pendentes" while the clear request is slow and labels keep arriving: the cards
    // end as exactly the labels the platform still has pending (the ones it cleared leave, one
    // queued after the clear answered stays).
    void clearShowsWhatThePlatformHolds()
    {
        openMainWindow(false);
        shell()->select(QvTab::queue);
        QTRY_VERIFY(home() && home()->isActivated());
        QTRY_COMPARE(platform.registerCalls().size(), 1);
        QTRY_VERIFY(home()->pollIntervalMs().has_value());
        QVERIFY(!home()->autoPrintIntervalMs());
        for (int i = 0; i < 3; ++i)
            platform.queueLabel(QStringLiteral("pdf"));
        QTRY_COMPARE(view()->cards().size(), 3);
        QTRY_VERIFY(!home()->loading());
        platform.clearRequests();

        platform.holdNext(QStringLiteral("/api/v1/label/queue-clear"));
        platform.holdNext(QStringLiteral("/api/v1/label/queue-list"));
        view()->clearButton()->trigger();
        view()->clearDialog()->done(1);
        QTRY_COMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-clear")).size(), 1);
        // Two arrive while the clear travels: on screen at once, cleared on the platform.
        platform.queueLabel(QStringLiteral("pdf"));
        platform.queueLabel(QStringLiteral("pdf"));
        QTRY_COMPARE(view()->cards().size(), 5);
        QCOMPARE(platform.release(QStringLiteral("/api/v1/label/queue-clear")), 1);
        // One more once the clear has answered, while the queue is asked for again.
        QTRY_COMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-list")).size(), 1);
        const qint64 kept = idOf(platform.queueLabel(QStringLiteral("pdf")));
        QVERIFY(!FrameNotices::instance().floatingNotice());
        QCOMPARE(platform.release(QStringLiteral("/api/v1/label/queue-list")), 1);
        // The notice comes once the queue is what the platform holds.
        QTRY_VERIFY(FrameNotices::instance().floatingNotice() != nullptr);
        QWidget *notice = FrameNotices::instance().floatingNotice();
        QStringList texts;
        for (QLabel *l : notice->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY2(texts.contains(QStringLiteral("5 etiquetas removidas da fila.")), qPrintable(texts.join(u'|')));
        QVERIFY(!home()->loading());
        const QJsonArray pending = platformQueue()["labels"].toArray();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.at(0)["id"].toInteger(), kept);
        QCOMPARE(view()->cards().size(), 1);
        QCOMPARE(view()->cards().first()->idText(), QStringLiteral("#") + pending.at(0)["parts_internal_id"].toString());
        QCOMPARE(home()->queue().size(), 1);
        QCOMPARE(*home()->queue().first().id, kept);
        QTest::qWait(300); // nothing late changes it
        QCOMPARE(view()->cards().size(), 1);
    }
};

QTEST_MAIN(TstQueueAcrossTabs)
#include "tst_queue_across_tabs.moc"
