// The dashboard: its text rules with a fixed clock, the counters against the registered
// services (a real local store, the notification list, the print queue) and without them,
// the panel's two layouts and its clicks.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/notifications/notifications_service.h"
#include "data/sync/sync_service.h"
#include "printing/home_controller.h"
#include "ui/design/qv_theme.h"
#include "ui/frame_fixture.h"
#include "ui/screens/dashboard/dashboard_cells.h"
#include "ui/screens/dashboard/dashboard_format.h"
#include "ui/screens/dashboard/dashboard_view.h"
#include "ui/screens/dashboard/stats_panel.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_screens.h"
#include "utils/clock.h"
#include "utils/console.h"

#include <QCursor>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

using namespace qv;

namespace {

// Namespace scope is needed here: the sink is handed over as a bare function address and so has no
// object in which to keep the lines.
QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

// The strings used here carry no zone suffix, so Qt reads them as local time. A string that
// doesn't parse gives an invalid QDateTime, not an error.
QDateTime at(const QString &iso) { return QDateTime::fromString(iso, Qt::ISODate); }

// Table and column names are spliced into the text because SQL can't bind identifiers; only the
// value is bound. The keys run from 1 to n, so n = 0 adds nothing, and a second call for the same
// table starts again at key 1.
void insertRows(const QString &table, const QString &key, int n)
{
    for (int i = 1; i <= n; ++i)
        LocalDb::instance().execute(QStringLiteral("INSERT INTO %1(%2) VALUES(?)").arg(table, key), {i});
}

} // namespace

// Qt Test finds the private slots through the meta-object. It runs initTestCase once, then init
// and cleanup around each test, including each row of a _data table. A slot ending in _data only
// feeds rows to the test that shares the rest of its name.
class TstDashboard : public QObject
{
    Q_OBJECT

    test::Frame frame;
    // One object serves the whole class and init doesn't set its time again, so a test that moves
    // the clock has to put it back. The date is a Monday.
    FixedClock clock{at(QStringLiteral("2026-03-09T14:05:00"))};

private Q_SLOTS:
    void initTestCase()
    {
        setConsoleSink(&sink);
        // The backups screen opens the local store in the background; its own test covers it.
        ShellScreens::setBuilder(QvTab::backups, [] { return buildTitleOnlyScreen(QvTab::backups); });
    }

    void init()
    {
        // Installed before the frame boots, so that time read through Clock during the boot is
        // already the fixed one.
        Clock::setInstance(&clock);
        frame.boot(true);
    }

    void cleanup()
    {
        Clock::setInstance(nullptr);
        // The worker was configured with the store's pointer and path, so it is let go before the
        // store is destroyed. Later tests compare exact row counts, so no rows may carry over from
        // one test to the next.
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        frame.teardown();
    }

    void greeting_data()
    {
        // The rows sit on both sides of each change: 06:00 starts the morning, 13:00 the afternoon
        // and 20:00 the night. The night wraps past midnight, which is why 00:00 and 05:59 share
        // its greeting.
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("expected");
        QTest::newRow("05:59") << "05:59"
                               << "Boa noite,";
        QTest::newRow("06:00") << "06:00"
                               << "Bom dia,";
        QTest::newRow("12:59") << "12:59"
                               << "Bom dia,";
        QTest::newRow("13:00") << "13:00"
                               << "Boa tarde,";
        QTest::newRow("19:59") << "19:59"
                               << "Boa tarde,";
        QTest::newRow("20:00") << "20:00"
                               << "Boa noite,";
        QTest::newRow("00:00") << "00:00"
                               << "Boa noite,";
    }
    void greeting()
    {
        QFETCH(QString, time);
        QFETCH(QString, expected);
        // The row holds only hours and minutes, so "06:00" becomes 2026-03-09T06:00:00 here.
        QCOMPARE(dashboard::greeting(at(QStringLiteral("2026-03-09T") + time + QStringLiteral(":00"))), expected);
    }

    void humanDateAndClock_data()
    {
        // The expected names are written out in Portuguese, so the result may not depend on the
        // machine's locale. Day, hour and minute keep a leading zero, as in "Janeiro 05" and
        // "07:03".
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("clock");
        QTest::newRow("monday 5th") << "2026-01-05T07:03:00"
                                    << "Segunda-feira, Janeiro 05"
                                    << "07:03";
        QTest::newRow("sunday") << "2026-03-08T23:59:00"
                                << "Domingo, Março 08"
                                << "23:59";
        QTest::newRow("saturday december") << "2026-12-26T00:00:00"
                                           << "Sábado, Dezembro 26"
                                           << "00:00";
        QTest::newRow("tuesday") << "2026-09-15T12:30:00"
                                 << "Terça-feira, Setembro 15"
                                 << "12:30";
    }
    void humanDateAndClock()
    {
        QFETCH(QString, when);
        QFETCH(QString, date);
        // This local string hides the clock member, and the test works only from the times in its
        // rows.
        QFETCH(QString, clock);
        QCOMPARE(dashboard::humanDate(at(when)), date);
        QCOMPARE(dashboard::clockText(at(when)), clock);
    }

    void lastSyncLabel_data()
    {
        QTest::addColumn<qint64>("ageSecs"); // -1: no time
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("none") << qint64(-1) << "sem dados" << false;
        // A negative age puts the time ahead of now: -600 gives 14:15 against a clock at 14:05. It
        // counts as just synchronised instead of showing a negative age.
        QTest::newRow("future") << qint64(-600) << "agora mesmo" << true;
        QTest::newRow("59 s") << qint64(59) << "agora mesmo" << true;
        QTest::newRow("60 s") << qint64(60) << "há 1 min" << true;
        QTest::newRow("59 min") << qint64(59 * 60) << "há 59 min" << true;
        // 7140 seconds is 1 hour 59 minutes. The label rounds down to whole hours, and the age is
        // still under the two-hour limit for being fresh.
        QTest::newRow("1 h 59") << qint64(119 * 60) << "há 1 h" << true;
        // The limit itself is already stale: 7199 seconds would be fresh, 7200 is not.
        QTest::newRow("2 h") << qint64(7200) << "há 2 h" << false;
        // Whole days are also rounded down, and the word stays in the plural even for one day.
        QTest::newRow("25 h") << qint64(25 * 3600) << "há 1 dias" << false;
        QTest::newRow("6 d 23 h") << qint64(7 * 86400 - 3600) << "há 6 dias" << false;
        // From seven full days on, the label changes from an age to a date: 9 March less 7 days is
        // 2 March.
        QTest::newRow("7 d") << qint64(7 * 86400) << "2026-03-02" << false;
    }
    void lastSyncLabel()
    {
        QFETCH(qint64, ageSecs);
        QFETCH(QString, text);
        QFETCH(bool, fresh);
        const QDateTime now = clock.now();
        // Stays empty for the -1 row, which is how a synchronisation that never happened is
        // passed.
        std::optional<QDateTime> t;
        if (ageSecs != -1)
            t = now.addSecs(-ageSecs);
        QCOMPARE(dashboard::lastSyncLabel(t, now), text);
        QCOMPARE(dashboard::syncIsFresh(t, now), fresh);
    }

    void lastSyncDateIsNotConverted()
    {
        // A time in UTC late in the day keeps its own date, whatever the local zone.
        const QDateTime utc = QDateTime(QDate(2026, 2, 1), QTime(23, 30), Qt::UTC);
        // Ten days is past the seven-day limit, so the label is a date. In a zone one hour ahead
        // of UTC, converting 23:30 to local time would give 2026-02-02 instead.
        QCOMPARE(dashboard::lastSyncLabel(utc, utc.addDays(10)), QStringLiteral("2026-02-01"));
    }

    void bigCount_data()
    {
        // Digits are grouped in threes from the right, so the first group may have one to three
        // digits: 12345678 splits into 12, 345 and 678.
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1 000";
        QTest::newRow("12345") << qint64(12345) << "12 345";
        QTest::newRow("1234567") << qint64(1234567) << "1 234 567";
        QTest::newRow("12345678") << qint64(12345678) << "12 345 678";
    }
    void bigCount()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(dashboard::bigCount(n), text);
    }

    void screenShowsTheFixedClock()
    {
        DashboardView view;
        // The labels are already filled by the constructor; no tick has run yet.
        QCOMPARE(view.clockLabel()->text(), QStringLiteral("14:05"));
        QCOMPARE(view.dateLabel()->text(), QStringLiteral("Segunda-feira, Março 09"));
        QCOMPARE(view.greetingLabel()->text(), QStringLiteral("Boa tarde,"));
        // Half a minute, in milliseconds: the shown minute can lag behind the real one by about
        // that much.
        QCOMPARE(view.clockTimer()->interval(), 30000);
        // Six hours take 14:05 to 20:05, just past the 20:00 change of greeting. The tick is then
        // called by hand, so the test doesn't wait for the timer.
        clock.advanceSecs(6 * 3600);
        view.tick();
        QCOMPARE(view.clockLabel()->text(), QStringLiteral("20:05"));
        QCOMPARE(view.greetingLabel()->text(), QStringLiteral("Boa noite,"));
        // The clock is shared with the tests that follow, which expect 14:05.
        clock.set(at(QStringLiteral("2026-03-09T14:05:00")));
    }

    void unregisteredServicesShowZero()
    {
        // Both registries are emptied before the panel is built, because the frame's boot in init
        // may have filled them.
        getIt().reset();
        Controllers::instance().clear();
        StatsPanel panel;
        // Counting finishes through the event loop, so the test keeps processing events until the
        // first pass is done. Checking the cells before that would prove nothing, as they might
        // not have been filled yet.
        QTRY_COMPARE(panel.refreshesDone(), 1);
        for (StatCell *cell : {panel.partsCell(), panel.vehiclesCell(), panel.queuedCell(), panel.unreadCell()})
            QCOMPARE(cell->value(), 0);
        QCOMPARE(panel.syncCell()->ageText(), QStringLiteral("sem dados"));
        QVERIFY(!panel.syncCell()->isFresh());
        QVERIFY(panel.unreadCell()->isDimmed());
        QVERIFY(!panel.unreadCell()->hasAction());
        // Clicks with no main-window controller do nothing.
        panel.partsCell()->click();
        panel.syncCell()->click();
    }

    void countersFollowTheServices()
    {
        // The local copy, opened elsewhere: the dashboard only counts it.
        LocalDb *db = test::waitFor(LocalDb::open(QStringLiteral("dashboard-key")));
        // The worker gets the same path and key as the open store, so the counts it reads come
        // from the rows inserted below.
        ReadWorker::configure(db, LocalDb::databasePath(), QStringLiteral("dashboard-key"));
        insertRows(QStringLiteral("qv_l_stk"), QStringLiteral("sid"), 1234);
        insertRows(QStringLiteral("qv_l_veh"), QStringLiteral("vid"), 7);
        // The registry takes ownership and hands back a plain pointer, which is valid only while
        // the controller stays registered.
        auto *home = Controllers::instance().put(std::make_unique<HomeController>());
        auto *shell = Controllers::instance().put(std::make_unique<AppShellController>());

        StatsPanel panel;
        panel.resize(900, 120);
        QTRY_COMPARE(panel.refreshesDone(), 1);
        QCOMPARE(panel.partsCell()->value(), 1234);
        QCOMPARE(panel.vehiclesCell()->value(), 7);
        // The cell's value changes at once, but its number counts up to it on screen, so the text
        // needs a waiting check.
        QTRY_COMPARE(panel.partsCell()->number()->text(), QStringLiteral("1 234"));

        // The queue counter follows the controller's queue at once.
        home->handleEvent(QStringLiteral("print_label_queue_added"),
                          QJsonArray{QJsonObject{{"data", QJsonArray{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}}}}});
        // The event's argument is an array whose first object holds the labels under "data"; two
        // labels give two queue entries. The cell is then compared without waiting, so the panel
        // must update during the event call itself.
        QCOMPARE(home->queue().size(), 2);
        QCOMPARE(panel.queuedCell()->value(), 2);

        // A notification arriving makes the unread counter live.
        auto *notifications = getIt().find<NotificationsService>();
        QVERIFY(notifications);
        test::waitFor(notifications->ingest(QJsonObject{{"id", "n-1"}, {"title", "Olá"}, {"message", "m"}}));
        QCOMPARE(panel.unreadCell()->value(), notifications->unreadCount());
        // The comparison above would also hold with zero on both sides; this rules that out.
        QVERIFY(notifications->unreadCount() >= 1);
        QVERIFY(!panel.unreadCell()->isDimmed());

        // Each published synchronisation state updates the sync cell; the end of a step recounts.
        auto *sync = getIt().find<SyncService>();
        QVERIFY(sync);
        const int before = panel.refreshesDone();
        // The signal is emitted directly, so no real synchronisation runs. A time 300 seconds back
        // reads as 5 minutes and is fresh.
        Q_EMIT sync->statusChanged(SyncStatus(true, QStringLiteral("parts"), 10, 20, clock.now().addSecs(-300), std::nullopt));
        QCOMPARE(panel.syncCell()->ageText(), QStringLiteral("há 5 min"));
        QVERIFY(panel.syncCell()->isFresh());
        insertRows(QStringLiteral("qv_l_veh"), QStringLiteral("vid"), 0);
        // Key 100 is clear of the keys 1 to 7 used above, so the table goes from 7 rows to 8.
        LocalDb::instance().execute(QStringLiteral("INSERT INTO qv_l_veh(vid) VALUES(100)"), {});
        Q_EMIT sync->statusChanged(SyncStatus(false, QStringLiteral("idle"), 0, 0, clock.now().addSecs(-7200), std::nullopt));
        QVERIFY(!panel.syncCell()->isFresh());
        // The new row went in before the running flag dropped from true to false, so the recount
        // set off by that change has to include it.
        QTRY_COMPARE(panel.refreshesDone(), before + 1);
        QCOMPARE(panel.vehiclesCell()->value(), 8);

        // Clicks open the tabs.
        panel.vehiclesCell()->click();
        QCOMPARE(shell->tab(), QvTab::vehicles);
        panel.queuedCell()->click();
        QCOMPARE(shell->tab(), QvTab::queue);
        panel.syncCell()->click();
        QCOMPARE(shell->tab(), QvTab::backups);
        panel.unreadCell()->click();
        // The tab is still the one the sync cell opened.
        QCOMPARE(shell->tab(), QvTab::backups);
    }

    void aFailingCountShowsZeroAgain()
    {
        LocalDb *db = test::waitFor(LocalDb::open(QStringLiteral("dashboard-key")));
        ReadWorker::configure(db, LocalDb::databasePath(), QStringLiteral("dashboard-key"));
        insertRows(QStringLiteral("qv_l_stk"), QStringLiteral("sid"), 3);
        StatsPanel panel;
        QTRY_COMPARE(panel.refreshesDone(), 1);
        QCOMPARE(panel.partsCell()->value(), 3);
        // The store is taken away while the panel is alive. The refresh must still complete, and
        // the cell must go from 3 to 0 instead of keeping its last good count.
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        test::waitFor(panel.refreshCounts());
        QCOMPARE(panel.partsCell()->value(), 0);
    }

    void panelLayoutAt720()
    {
        StatsPanel panel;
        panel.show();
        // Where the cells sit: side by side in one row, "Em fila" under "Peças" in two.
        auto oneRowOnScreen = [&panel] {
            // Comparing real cell positions catches a panel whose flag has changed but whose cells
            // haven't moved yet.
            return panel.queuedCell()->geometry().top() == panel.partsCell()->geometry().top()
                && panel.queuedCell()->geometry().left() > panel.vehiclesCell()->geometry().right();
        };
        auto twoRowsOnScreen = [&panel] {
            return panel.queuedCell()->geometry().top() > panel.partsCell()->geometry().bottom()
                && panel.queuedCell()->geometry().left() == panel.partsCell()->geometry().left();
        };
        panel.resize(720, 140);
        // 720 is the narrowest width with one row; 719 below already gives two.
        QTRY_VERIFY(panel.isOneRow());
        QTRY_VERIFY(oneRowOnScreen());
        panel.resize(719, 200);
        QTRY_VERIFY(!panel.isOneRow());
        QTRY_VERIFY(twoRowsOnScreen());
        panel.resize(1000, 140);
        QTRY_VERIFY(panel.isOneRow());
        QTRY_VERIFY(oneRowOnScreen());
        // Resizes back and forth before the panel has caught up end in the last width's layout.
        for (int w : {700, 900, 650, 1200, 710})
            panel.resize(w, 200);
        // The loop never returns to the event loop between widths, so changes may pile up. The
        // last width, 710, is under 720 and needs two rows, while 1200 just before it needs one;
        // acting on an outdated width would show here.
        QTRY_VERIFY(!panel.isOneRow());
        QTRY_VERIFY(twoRowsOnScreen());
    }

    void featureCardsSelectTheirTabs()
    {
        auto *shell = Controllers::instance().put(std::make_unique<AppShellController>());
        DashboardView view;
        const QList<FeatureCard *> cards = view.featureCards();
        QCOMPARE(cards.size(), 5);
        // The order matters: the loop pairs each card with its entry by position.
        const QList<QPair<QString, QvTab>> expected{{"Etiquetas", QvTab::queue},
                                                    {"Peças", QvTab::parts},
                                                    {"Viaturas", QvTab::vehicles},
                                                    {"Backups", QvTab::backups},
                                                    {"Configurações", QvTab::settings}};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(cards[i]->label(), expected[i].first);
            cards[i]->click();
            QCOMPARE(shell->tab(), expected[i].second);
        }
    }

    // A card moved away from under a pointer that stays still (the sidebar folding with Ctrl+B)
    // lets go of its hover look, and takes it again when it comes back under the pointer.
    void hoverFollowsACardMovedUnderAStillPointer()
    {
        Controllers::instance().put(std::make_unique<AppShellController>());
        QWidget host;
        host.resize(1200, 700);
        auto *view = new DashboardView(&host);
        view->setGeometry(0, 0, 1200, 700);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        FeatureCard *card = view->featureCards().first();
        // Taken once in screen coordinates, so it stays the same spot when the view moves later.
        const QPoint over = card->mapToGlobal(card->rect().center());
        QCursor::setPos(over);
        QTest::mouseMove(card, card->rect().center());
        QTRY_VERIFY(card->isHovered());
        // With a card at x = 40 and 200 wide, the view moves to -440 and the card spans -400 to
        // -200, wholly outside the host's left edge. No mouse event is sent, so the card has to
        // notice the move by itself.
        view->move(-card->mapTo(&host, QPoint(0, 0)).x() - 2 * card->width(), 0); // the card leaves the pointer
        QTRY_VERIFY(!card->isHovered());
        view->move(0, 0);
        QTRY_VERIFY(card->isHovered());
    }

    void screenshot()
    {
        applyQvTheme(*qApp);
        LocalDb *db = test::waitFor(LocalDb::open(QStringLiteral("dashboard-key")));
        ReadWorker::configure(db, LocalDb::databasePath(), QStringLiteral("dashboard-key"));
        insertRows(QStringLiteral("qv_l_stk"), QStringLiteral("sid"), 1534);
        insertRows(QStringLiteral("qv_l_veh"), QStringLiteral("vid"), 60);
        auto *home = Controllers::instance().put(std::make_unique<HomeController>());
        home->handleEvent(QStringLiteral("print_label_queue_added"),
                          QJsonArray{QJsonObject{
                              {"data", QJsonArray{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}, QJsonObject{{"id", 3}}}}}});
        QWidget page;
        page.setObjectName(QStringLiteral("shot"));
        // The selector names the page alone, which keeps the dark background from being applied to
        // each child widget as well.
        page.setStyleSheet(QStringLiteral("#shot { background: #0B1220; }"));
        page.setAttribute(Qt::WA_StyledBackground);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new DashboardView(&page);
        layout->addWidget(view);
        page.resize(1100, 800);
        page.show();
        // The first count must be in before the picture is taken, or the cells could still show
        // their starting values.
        QTRY_COMPARE(view->statsPanel()->refreshesDone(), 1);
        // 1500 seconds is 25 minutes, so the sync cell shows a fresh state in the picture.
        Q_EMIT getIt().find<SyncService>()->statusChanged(
            SyncStatus(false, QStringLiteral("idle"), 0, 0, clock.now().addSecs(-1500), std::nullopt));
        // Gives the counting numbers time to run, since the grab takes whatever is drawn at that
        // moment.
        QTest::qWait(1300);
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        // Saving an image doesn't create folders, so the directory has to exist first.
        QDir().mkpath(dir);
        QVERIFY(page.grab().save(dir + QStringLiteral("/dashboard.png")));
    }

    void animatedNumberCountsUp()
    {
        AnimatedNumber n;
        QCOMPARE(n.text(), QStringLiteral("0"));
        n.setValue(999);
        // The text climbs towards the value over several turns of the event loop. The next step
        // starts from 999 and crosses into four digits, where the grouping space must appear.
        QTRY_COMPARE(n.text(), QStringLiteral("999"));
        n.setValue(1000);
        QTRY_COMPARE(n.text(), QStringLiteral("1 000"));
    }
};

// Supplies main(), which creates the application object and runs the class. The include below it
// brings in the meta-object code, needed because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstDashboard)
#include "tst_dashboard.moc"
