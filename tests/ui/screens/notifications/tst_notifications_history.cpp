// The notifications history dialog on the real frame over a real SQLCipher store: pages of 50
// as the list scrolls, rows sharing one time, the footer, selection by long press, confirmed
// deletion (and loading on after it), the row-number fault, routing, and opening it from the
// bell's panel.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/notifications/notif_store.h"
#include "data/notifications/notifications_service.h"
#include "support/long_texts.h"
#include "support/sample_platform.h"
#include "ui/frame_fixture.h"
#include "ui/screens/notifications/notifications_history_dialog.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/notif_bell.h"
#include "ui/shell/shell_screens.h"
#include "ui/shell/shell_toolbar.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>

using namespace qv;

// Each test starts from a freshly opened store and a mounted shell on the stats tab, both prepared
// by init(). A test writes its rows first, with store() or plain SQL, and then opens the dialog,
// so that the first page already finds them. The helpers wait for loading to stop, after which the
// checks compare what the dialog shows with what the store, the bell's list or the selected tab
// holds. The dialog pointer is shared: history() and the scrolling and settling helpers work
// through it, and cleanup() uses it to close what a test left open.
class TstNotificationsHistory : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    // Turns null when the dialog is deleted, so a test that expects it closed accepts either null
    // or not open.
    QPointer<QvDialog> dialog;

    AppShell *shell() const { return qobject_cast<AppShell *>(frame.nav()->currentView()); }
    NotificationsService *notifs() const { return getIt().find<NotificationsService>(); }
    // Null until a dialog is set and holds the history content. settle() and scrollToEnd()
    // dereference it unchecked, so call them only with the dialog open.
    NotificationsHistoryDialog *history() const { return dialog ? dialog->findChild<NotificationsHistoryDialog *>() : nullptr; }
    AppShellController *ctrl() const { return Controllers::instance().find<AppShellController>(); }

    // n rows, newest first by ts: row i is i minutes older (or all at one time when shared).
    static void store(int n, bool shareTime = false, const QString &type = u"general"_qs)
    {
        // A fixed UTC start lets pages() work out the exact time text it expects for the newest
        // row.
        const QDateTime base(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC);
        LocalDb::instance().transaction([&] {
            for (int i = 0; i < n; ++i) {
                QvNotification x;
                x.id = QString::number(5000 + i);
                // Row 2, for instance, gets id 5002 and 11:58 UTC. With shareTime each row has
                // 12:00, so the time alone no longer gives an order.
                x.ts = shareTime ? base : base.addSecs(-60 * i);
                x.title = u"Aviso %1"_qs.arg(i);
                x.body = u"Corpo %1"_qs.arg(i);
                x.type = type;
                notif_store::insert(x);
            }
        });
    }
    void openDialog()
    {
        dialog = openNotificationsHistoryDialog(shell());
        QVERIFY(history());
        // Items alone would not do as the sign of a finished load: with an empty store there are
        // none, and only reachedEnd() tells that the first load is over.
        QTRY_VERIFY(!history()->isLoading() && (history()->reachedEnd() || !history()->items().isEmpty()));
        settle();
    }
    // Waits until no page is loading and the layout has taken the rows in.
    void settle()
    {
        // Two rounds, because isLoading() is also false just before a load starts. If laying out
        // the new rows sets off another page, the second round waits for that one too.
        QTest::qWait(20);
        QTRY_VERIFY(!history()->isLoading());
        QTest::qWait(20);
        QTRY_VERIFY(!history()->isLoading());
    }
    void scrollToEnd()
    {
        QScrollBar *bar = history()->scrollArea()->verticalScrollBar();
        // The range stays 0 until the layout has made the content taller than the view. Setting
        // the value before that would move nothing, and no scroll would ask for the next page.
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(bar->maximum());
        settle();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        ShellScreens::setBuilder(QvTab::parts, [] { return buildTitleOnlyScreen(QvTab::parts); });
        ShellScreens::setBuilder(QvTab::vehicles, [] { return buildTitleOnlyScreen(QvTab::vehicles); }); // likewise
    }

    void init()
    {
        frame.boot(true);
        notifs()->setSoundEnabled(false);
        notifs()->setOsEnabled(false);
        // Keep this order, which cleanup() repeats: the read worker is reset before the store is
        // destroyed. Destroying before opening also clears what an interrupted run may have left
        // behind.
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        QVERIFY(test::waitFor(LocalDb::open(u"history-test-passphrase"_qs)));
        frame.mount(QSize(1280, 800));
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(u"/HomeScreen"_qs));
        // The shell must be the current view before anything uses shell(), which is null while
        // another view is there.
        QTRY_VERIFY(shell() && shell()->isVisible());
        // Starting on another tab than parts is what lets clickRoutesAndMarksRead() see that the
        // click changed it.
        ctrl()->select(QvTab::stats);
    }

    void cleanup()
    {
        // Closes a dialog that a test left open. The result -1 is neither of the action numbers, 0
        // and 1, that the tests pass to the confirmation.
        if (dialog)
            dialog->done(-1);
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        frame.teardown();
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
    }

    // The pages as the operator scrolls, and the footer after each.
    void pages_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("shareTime");
        QTest::addColumn<QList<int>>("loaded"); // after opening, then after each scroll to the end
        QTest::newRow("0") << 0 << false << QList<int>{0};
        QTest::newRow("49") << 49 << false << QList<int>{49};
        // 50 rows fill the first page exactly, so the end is not known yet. The scroll brings no
        // more rows but sets reachedEnd(), hence 50 twice. With 49 the short page already tells
        // the end.
        QTest::newRow("50") << 50 << false << QList<int>{50, 50};
        QTest::newRow("120") << 120 << false << QList<int>{50, 100, 120};
        // Page borders fall between rows of equal time here. Paging by time alone could skip or
        // repeat rows at 50 and 100.
        QTest::newRow("120 sharing one time") << 120 << true << QList<int>{50, 100, 120};
    }
    void pages()
    {
        QFETCH(int, stored);
        QFETCH(bool, shareTime);
        QFETCH(QList<int>, loaded);
        store(stored, shareTime);
        openDialog();
        NotificationsHistoryDialog *h = history();
        QCOMPARE(h->total(), stored);
        for (int i = 0; i < loaded.size(); ++i) {
            // The first pass checks the state right after opening; each later one scrolls once and
            // expects one more load.
            if (i > 0)
                scrollToEnd();
            QCOMPARE(h->items().size(), loaded[i]);
            QCOMPARE(h->rows().size(), loaded[i]);
            const bool last = i == loaded.size() - 1;
            QCOMPARE(h->reachedEnd(), last);
            QCOMPARE(h->spinnerRow()->isVisible(), !last);
            if (stored > 0) {
                QVERIFY(h->footer()->isVisible());
                QCOMPARE(h->footerCountText(), u"%1 de %2"_qs.arg(loaded[i]).arg(stored));
                QCOMPARE(h->footerEndText(), last ? u"Tudo carregado"_qs : QString());
            }
        }
        QCOMPARE(h->emptyState()->isVisible(), stored == 0);
        QCOMPARE(h->footer()->isVisible(), stored > 0);
        QCOMPARE(h->scrollArea()->isVisible(), stored > 0);
        // Every stored row once, newest first.
        QSet<QString> ids;
        for (const QvNotification &n : h->items())
            ids.insert(n.id);
        // The set drops duplicates. As the loop has already found as many items as stored rows, an
        // equal set size means that no row came twice in place of another.
        QCOMPARE(int(ids.size()), stored);
        // With one shared time, "newest" names no particular row, so the first row is checked only
        // when the times differ.
        if (stored > 0 && !shareTime) {
            QCOMPARE(h->items().first().id, u"5000"_qs);
            QCOMPARE(h->rows().first()->timeText(),
                     QDateTime(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC).toLocalTime().toString(u"yyyy-MM-dd HH:mm"_qs));
        }
        // The card keeps within 86 % of the window's height.
        QVERIFY(dialog->card()->height() <= int(dialog->height() * 0.86) + 1);
        QCOMPARE(dialog->barrierOpacity(), 0.87);
    }

    // The column is as high as what it shows, up to 86 % of the window; the empty text sits
    // right under its icon.
    void heightFollowsTheContent_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("0") << 0;
        QTest::newRow("2") << 2;
        QTest::newRow("49") << 49;
    }
    void heightFollowsTheContent()
    {
        QFETCH(int, stored);
        store(stored);
        openDialog();
        NotificationsHistoryDialog *h = history();
        QTRY_COMPARE(int(h->items().size()), stored);
        QTRY_VERIFY(h->reachedEnd() || stored == 0);
        const int limit = int(dialog->height() * 0.86);
        // The card is 2 pixels higher than its content, just as openedFromTheBell() expects it 2
        // pixels wider than kWidth.
        const int wanted = h->contentHeight() + 2;
        QTRY_COMPARE(dialog->card()->height(), std::min(limit, wanted));
        // Makes sure both sides of the minimum are really met: 0 and 2 rows must stay under the
        // limit, while 49 must reach it.
        if (stored < 49)
            QVERIFY(dialog->card()->height() < limit);
        else
            QCOMPARE(dialog->card()->height(), limit);
        if (stored == 0) {
            // The search has no name to go by and takes the first child widget, so the icon has to
            // come before the text in the empty state.
            auto *icon = h->emptyState()->findChild<QWidget *>();
            auto *text = h->emptyState()->findChild<QLabel *>();
            QVERIFY(icon && text);
            // QRect::bottom() is the last row inside the icon, so touching widgets differ by 1 and
            // a difference of 12 means 11 free pixels.
            QVERIFY(text->geometry().top() - icon->geometry().bottom() <= 12);
        }
    }

    // Long press starts selection mode; clicks add rows; "Cancelar" ends it; the deletion asks
    // first and, confirmed, removes the rows here, from the bell's list and from the store.
    void selectAndDelete()
    {
        store(5);
        // store() writes past the service, so the bell's list has to be read from the store first.
        // Otherwise the later check that it shrinks from 5 to 2 would have nothing to go by.
        test::waitFor(notifs()->hydrateFromCache());
        QCOMPARE(notifs()->items().size(), 5);
        openDialog();
        NotificationsHistoryDialog *h = history();
        QVERIFY(!h->deleteButton()->isVisible());
        h->rows()[0]->longPress();
        QCOMPARE(h->selectedIds(), QStringList{u"5000"_qs});
        QVERIFY(h->selectedCount()->isVisible());
        QCOMPARE(h->selectedCount()->text(), u"1 seleccionadas"_qs);
        QVERIFY(h->deleteButton()->isVisible());
        QVERIFY(h->cancelButton()->isVisible());
        for (NotificationHistoryRow *row : h->rows())
            QVERIFY(row->showsCheckMark());
        h->cancelButton()->click();
        QVERIFY(h->selectedIds().isEmpty());
        QVERIFY(!h->deleteButton()->isVisible());
        QVERIFY(!h->rows()[0]->showsCheckMark());

        h->rows()[0]->longPress();
        h->rows()[2]->click();
        h->rows()[4]->click();
        // The selection goes 5000, 5002, 5004, then 5004 off, then 5003, which leaves three ids.
        h->rows()[4]->click(); // unselects it again
        h->rows()[3]->click();
        QCOMPARE(h->selectedIds(), (QStringList{u"5000"_qs, u"5002"_qs, u"5003"_qs}));
        QCOMPARE(h->selectedCount()->text(), u"3 seleccionadas"_qs);

        // Cancelled: nothing goes.
        h->deleteButton()->click();
        QPointer<QvDialog> confirm = h->confirmation();
        QVERIFY(confirm && confirm->isOpen());
        QCOMPARE(confirm->titleText(), u"Apagar notificações"_qs);
        QCOMPARE(confirm->findChild<QLabel *>(u"qv_dialog_message"_qs)->text(), u"Apagar 3 entradas do histórico?"_qs);
        QCOMPARE(confirm->actionLabels(), (QStringList{u"Cancelar"_qs, u"Apagar"_qs}));
        // The result is the action's place in the labels above: 0 is "Cancelar", 1 is "Apagar".
        confirm->done(0);
        // Gives a deletion started by mistake time to show; checking at once could pass before it
        // happened.
        QTest::qWait(20);
        QCOMPARE(h->rows().size(), 5);
        QCOMPARE(int(notif_store::count()), 5);

        // Confirmed.
        h->deleteButton()->click();
        h->confirmation()->done(1);
        // The rows may go only after the event loop has run, so this check waits and the plain
        // ones below rely on it.
        QTRY_COMPARE(h->rows().size(), 2);
        QCOMPARE(h->total(), 2);
        QCOMPARE(h->footerCountText(), u"2 de 2"_qs);
        QVERIFY(h->selectedIds().isEmpty());
        QCOMPARE(int(notif_store::count()), 2);
        QCOMPARE(notifs()->items().size(), 2);
        QCOMPARE(h->rows()[0]->notification().id, u"5001"_qs);
        QCOMPARE(h->rows()[1]->notification().id, u"5004"_qs);
    }

    // After deleting most of a page the rest does not fill the view: the next page comes.
    void deletingLoadsOn()
    {
        store(60);
        openDialog();
        NotificationsHistoryDialog *h = history();
        QCOMPARE(h->items().size(), 50);
        QVERIFY(!h->reachedEnd());
        h->rows()[0]->longPress();
        // Row 0 and rows 1 to 47 make 48 selected, so 2 of the 50 loaded rows stay.
        for (int i = 1; i < 48; ++i)
            h->rows()[i]->click();
        QCOMPARE(h->selectedIds().size(), 48);
        h->deleteSelected();
        h->confirmation()->done(1);
        QTRY_VERIFY(h->reachedEnd());
        settle();
        // The 2 rows left plus the 10 not loaded before. Going on from the old position, 50, would
        // find nothing, since only 12 rows are stored by then.
        QCOMPARE(h->items().size(), 12);
        QCOMPARE(h->total(), 12);
        QCOMPARE(h->footerCountText(), u"12 de 12"_qs);
        QCOMPARE(h->footerEndText(), u"Tudo carregado"_qs);
    }

    // A row number stands for an id only on a row without sid.
    void deletingSid17KeepsRowNumber17()
    {
        LocalDb &db = LocalDb::instance();
        // Plain SQL sets both numbers: sid is 100 + nid, so row 17 has sid 117, and row 3 has
        // none. The seconds are padded to two digits, as in 10:00:07 for row 7.
        for (int nid = 1; nid <= 20; ++nid)
            db.execute(
                u"INSERT INTO qv_l_notif(nid, sid, ts, typ, ttl, bdy, data, rd) VALUES (?, ?, ?, 'general', ?, '', '{}', 0)"_qs,
                {nid, nid == 3 ? QVariant() : QVariant(QString::number(100 + nid)),
                 u"2026-03-07T10:00:%1.000Z"_qs.arg(nid, 2, 10, QLatin1Char('0')), u"Linha %1"_qs.arg(nid)});
        // Now "17" is the sid of row 5 and also the row number of another row.
        db.execute(u"UPDATE qv_l_notif SET sid = '17' WHERE nid = 5"_qs);
        openDialog();
        NotificationsHistoryDialog *h = history();
        QCOMPARE(h->items().size(), 20);
        h->toggleSelect(u"17"_qs); // the notification "17" (row 5)
        h->toggleSelect(u"3"_qs);  // the row without sid, by its number
        h->deleteSelected();
        h->confirmation()->done(1);
        QTRY_COMPARE(h->rows().size(), 18);
        QCOMPARE(int(notif_store::count()), 18);
        // Row 17 must still be there: it has a sid of its own, so its number may not match the
        // selected "17".
        QCOMPARE(db.select(u"SELECT COUNT(*) c FROM qv_l_notif WHERE nid = 17"_qs).first().value(u"c"_qs).toInt(), 1);
        QCOMPARE(db.select(u"SELECT COUNT(*) c FROM qv_l_notif WHERE nid IN (3, 5)"_qs).first().value(u"c"_qs).toInt(), 0);
    }

    void clickRoutesAndMarksRead()
    {
        store(3, false, u"part_inventory"_qs);
        openDialog();
        NotificationsHistoryDialog *h = history();
        h->rows()[1]->click();
        QVERIFY(!dialog || !dialog->isOpen());
        QCOMPARE(ctrl()->tab(), QvTab::parts);
        // Read without waiting, so the click must have stored the read mark by the time it
        // returns.
        QCOMPARE(LocalDb::instance().select(u"SELECT rd FROM qv_l_notif WHERE sid = '5001'"_qs).first().value(u"rd"_qs).toInt(),
                 1);
    }

    // From the bell's panel: the panel closes and the dialog opens over an 87 % barrier; a
    // click on the barrier closes it.
    void openedFromTheBell()
    {
        store(2);
        NotifBell *bell = shell()->toolbar()->bellSlot()->findChild<NotifBell *>();
        bell->toggle();
        QVERIFY(bell->panel());
        QTest::mouseClick(bell->panel()->historyLink(), Qt::LeftButton);
        QVERIFY(!bell->isOpen());
        QTRY_COMPARE(frame.dialogs().size(), 1);
        // The link opened this dialog, not openDialog(), so the pointer is set by hand for
        // history() and cleanup() to work.
        dialog = frame.dialogs().first();
        QVERIFY(history());
        QCOMPARE(dialog->barrierOpacity(), 0.87);
        QTRY_COMPARE(history()->items().size(), 2);
        QCOMPARE(dialog->card()->width(), NotificationsHistoryDialog::kWidth + 2);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!dialog || !dialog->isOpen());
    }

    // A notification whose title and body are megabytes long, or a thousand emoji: its arrival
    // while the bell's panel is open, the panel opened over it and this dialog each leave the
    // event loop served, and each shows the texts' beginnings cut with "…".
    void longNotificationIsCut_data() { test::addLongTextRows(); }
    void longNotificationIsCut()
    {
        QFETCH(QString, kind);
        const QJsonObject payload{{u"id"_qs, u"88001"_qs},
                                  {u"title"_qs, test::longText(kind, u"Aviso "_qs)},
                                  {u"message"_qs, test::longText(kind, u"Corpo "_qs)},
                                  {u"type"_qs, u"general"_qs}};
        // Cut means three things together: the text's own beginning, an ellipsis (U+2026) at the
        // end and fewer than 5000 UTF-16 units.
        const auto cut = [](const QString &text, const QString &lead) {
            return text.startsWith(lead) && text.endsWith(QChar(0x2026)) && text.size() < 5000;
        };
        NotifBell *bell = shell()->toolbar()->bellSlot()->findChild<NotifBell *>();
        QVERIFY(bell);
        bell->toggle();
        QVERIFY(bell->panel());
        {
            // Each stage has a watch of its own in its own block, so a held loop is reported for
            // the stage that caused it.
            test::LoopWatch watch;
            test::waitFor(notifs()->ingest(payload));
            QTRY_VERIFY(bell->panel() && !bell->panel()->rows().isEmpty());
            // Grabbing renders the window at once, so the cost of laying out and painting the long
            // text falls inside the watched time.
            shell()->window()->grab();
            QVERIFY2(test::servedWithin(watch, "arrival"), "the event loop was held");
        }
        // Closed and opened again, so that the panel is also measured opening over a notification
        // already there, not just receiving one.
        bell->toggle();
        QVERIFY(!bell->isOpen());
        {
            test::LoopWatch watch;
            bell->toggle();
            QVERIFY(bell->panel());
            shell()->window()->grab();
            QVERIFY2(test::servedWithin(watch, "panel opened"), "the event loop was held");
        }
        NotifRow *row = bell->panel()->rows().first();
        for (const auto &[name, lead] : {std::pair{"qv_notif_title", u"Aviso"_qs}, std::pair{"qv_notif_body", u"Corpo"_qs}}) {
            auto *label = row->findChild<QLabel *>(QLatin1String(name));
            QVERIFY(label);
            QVERIFY2(cut(label->text(), lead), qPrintable(label->text().left(80)));
        }
        bell->toggle();
        {
            test::LoopWatch watch;
            // The waits inside openDialog() keep the event loop running, so they do not hold it
            // themselves.
            openDialog();
            QTRY_COMPARE(history()->rows().size(), 1);
            dialog->window()->grab();
            QVERIFY2(test::servedWithin(watch, "history"), "the event loop was held");
        }
        QVERIFY2(cut(history()->rows().first()->titleText(), u"Aviso"_qs),
                 qPrintable(history()->rows().first()->titleText().left(80)));
        QVERIFY2(cut(history()->rows().first()->bodyText(), u"Corpo"_qs),
                 qPrintable(history()->rows().first()->bodyText().left(80)));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the class's meta-object code would be missing at link time.
QTEST_MAIN(TstNotificationsHistory)
#include "tst_notifications_history.moc"
