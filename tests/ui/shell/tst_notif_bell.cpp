// The notification bell and its panel on the real frame: the badge, the header buttons'
// enablement, the panel's actions and routing by type, the layer's outside click, and
// notifications arriving over socket.io from the sample platform.
#include "data/network/login_model.h"
#include "data/network/socket_io_client.h"
#include "data/notifications/notifications_service.h"
#include "i18n/app_translations.h"
#include "printing/home_controller.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "ui/design/elided_label.h"
#include "ui/design/qv_keyed_list.h"
#include "ui/frame_fixture.h"
#include "ui/layout_fit.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/notif_bell.h"
#include "ui/shell/shell_screens.h"
#include "ui/shell/shell_toolbar.h"
#include "utils/shared_pref_utils.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace qv;

Q_DECLARE_METATYPE(qv::QvTab)

class TstNotifBell : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;

    AppShell *shell() const { return qobject_cast<AppShell *>(frame.nav()->currentView()); }
    NotificationsService *notifs() const { return getIt().find<NotificationsService>(); }
    NotifBell *bell() const { return shell()->toolbar()->bellSlot()->findChild<NotifBell *>(); }
    AppShellController *ctrl() const { return Controllers::instance().find<AppShellController>(); }

    void add(int n, const QString &type = u"general"_qs, bool read = false)
    {
        for (int i = 0; i < n; ++i) {
            QJsonObject p{{u"id"_qs, QString::number(9000 + int(notifs()->items().size()))},
                          {u"title"_qs, u"Aviso %1"_qs.arg(i + 1)},
                          {u"message"_qs, u"Corpo"_qs},
                          {u"type"_qs, type}};
            test::waitFor(notifs()->ingest(p));
        }
        if (read)
            notifs()->markAllAsRead();
    }
    NotifPanel *openPanel()
    {
        if (!bell()->isOpen())
            bell()->toggle();
        NotifPanel *p = bell()->panel();
        return p;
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
        platform.reset();
        frame.boot(true);
        notifs()->setSoundEnabled(false);
        notifs()->setOsEnabled(false);
        frame.mount(QSize(1280, 800));
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(u"/HomeScreen"_qs));
        QTRY_VERIFY(shell() && shell()->isVisible());
        QVERIFY(bell());
        ctrl()->select(QvTab::stats);
    }

    void cleanup()
    {
        AppTranslations::instance().setLanguage(u"pt"_qs);
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        frame.teardown();
    }

    void badge_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<QString>("badge");
        QTest::newRow("0") << 0 << "";
        QTest::newRow("1") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        QTest::newRow("100") << 100 << "99+";
    }
    void badge()
    {
        QFETCH(int, unread);
        QFETCH(QString, badge);
        add(2, u"general"_qs, true); // read ones do not count
        add(unread);
        QCOMPARE(bell()->unread(), unread);
        QCOMPARE(bell()->badgeText(), badge);
        QCOMPARE(bell()->isFilled(), unread > 0);
        QCOMPARE(bell()->toolTip(), u"Notificações"_qs);
        // The badge is drawn in red over the icon's top-right corner.
        const QImage shot = bell()->grab().toImage();
        const QColor corner = shot.pixelColor(QPoint(int(21 * shot.devicePixelRatio()), int(4 * shot.devicePixelRatio())));
        QCOMPARE(corner == QColor(0xEF, 0x44, 0x44), unread > 0);
    }

    void headerEnablement_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("read");
        QTest::addColumn<bool>("markRead");
        QTest::addColumn<bool>("clear");
        QTest::newRow("none") << 0 << 0 << false << false;
        QTest::newRow("all read") << 0 << 3 << false << true;
        QTest::newRow("one unread") << 1 << 0 << true << true;
    }
    void headerEnablement()
    {
        QFETCH(int, unread);
        QFETCH(int, read);
        QFETCH(bool, markRead);
        QFETCH(bool, clear);
        add(read, u"general"_qs, true);
        add(unread);
        NotifPanel *p = openPanel();
        QVERIFY(p && p->isVisible());
        QCOMPARE(p->markReadButton()->isEnabled(), markRead);
        QCOMPARE(p->clearButton()->isEnabled(), clear);
        QCOMPARE(p->rows().size(), unread + read);
        QCOMPARE(p->emptyText() != nullptr, unread + read == 0);
        // Under the toolbar, its right edge just past the bell.
        const QPoint bellAt = bell()->mapTo(frame.nav(), QPoint(0, 0));
        QCOMPARE(p->geometry().topLeft(), bellAt + QPoint(-320, 38));
        QCOMPARE(p->width(), 360);
        QVERIFY(p->height() <= 480);
    }

    // Opening a row marks it read, closes the panel and selects the tab of its type.
    void routing_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QvTab>("tab");
        QTest::newRow("sales") << "sales" << QvTab::queue;
        QTest::newRow("order") << "order" << QvTab::queue;
        QTest::newRow("moloni_documents") << "moloni_documents" << QvTab::templates;
        QTest::newRow("invoice") << "invoice" << QvTab::templates;
        QTest::newRow("parts") << "parts" << QvTab::parts;
        QTest::newRow("part_inventory") << "part_inventory" << QvTab::parts;
        QTest::newRow("task") << "task" << QvTab::queue;
        QTest::newRow("tasks") << "tasks" << QvTab::queue;
        QTest::newRow("general") << "general" << QvTab::home;
        QTest::newRow("empty") << "" << QvTab::home;
        QTest::newRow("Sales is not sales") << "Sales" << QvTab::home;
    }
    void routing()
    {
        QFETCH(QString, type);
        QFETCH(QvTab, tab);
        QCOMPARE(notificationTab(type), tab);
        add(2, type);
        QCOMPARE(bell()->unread(), 2);
        NotifPanel *p = openPanel();
        p->rows().first()->click();
        QCOMPARE(bell()->unread(), 1);
        QVERIFY(notifs()->items().first().read);
        QVERIFY(!bell()->isOpen());
        QCOMPARE(ctrl()->tab(), tab);
    }

    void panelActions()
    {
        add(3);
        NotifPanel *p = openPanel();
        // Mark all read: stays open, rows redrawn as read.
        p->markReadButton()->click();
        QCOMPARE(bell()->unread(), 0);
        QVERIFY(bell()->isOpen());
        QTRY_VERIFY(!p->markReadButton()->isEnabled());
        QCOMPARE(bell()->panel(), p); // redrawn in place
        for (NotifRow *row : p->rows())
            QVERIFY(row->notification().read);

        // Delete one: stays open; deleting the last leaves the empty text, both buttons off.
        p->rows().first()->deleteButton()->click();
        QVERIFY(bell()->isOpen());
        QTRY_COMPARE(bell()->panel()->rows().size(), 2);
        bell()->panel()->rows().first()->deleteButton()->click();
        QTRY_COMPARE(bell()->panel()->rows().size(), 1);
        bell()->panel()->rows().first()->deleteButton()->click();
        QTRY_VERIFY(bell()->panel()->emptyText());
        QCOMPARE(bell()->panel()->emptyText()->text(), u"Sem notificações"_qs);
        QVERIFY(!bell()->panel()->markReadButton()->isEnabled());
        QVERIFY(!bell()->panel()->clearButton()->isEnabled());
        QVERIFY(notifs()->items().isEmpty());

        // Clear: empties the list and closes.
        add(2);
        QTRY_COMPARE(bell()->panel()->rows().size(), 2);
        bell()->panel()->clearButton()->click();
        QVERIFY(notifs()->items().isEmpty());
        QVERIFY(!bell()->isOpen());
    }

    // A click outside the panel closes it without any other effect; the bell closes it too.
    void outsideClickAndBellClose()
    {
        add(2);
        openPanel();
        QWidget *layer = bell()->layer();
        QVERIFY(layer && layer->isVisible());
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(40, layer->height() - 40));
        QVERIFY(!bell()->isOpen());
        QCOMPARE(bell()->unread(), 2);
        QCOMPARE(ctrl()->tab(), QvTab::stats);
        // A click on the panel itself keeps it.
        openPanel();
        QTest::mouseClick(bell()->layer(), Qt::LeftButton, {}, bell()->panel()->geometry().center());
        QVERIFY(bell()->isOpen());
        QTest::mouseClick(bell(), Qt::LeftButton, {}, QPoint(14, 14));
        QVERIFY(!bell()->isOpen());
    }

    // The keyboard after the operator clicks in the open panel (the button pressed takes the
    // focus, then is disabled, deleted or closes the panel): the tab shortcuts still switch
    // screens, Escape closes a panel still open, and the keys are the window's again after.
    void keysAfterAClickInThePanel_data()
    {
        QTest::addColumn<QString>("click");
        QTest::addColumn<bool>("staysOpen");
        QTest::newRow("nothing clicked") << "nothing" << true;
        QTest::newRow("Marcar lidas") << "mark read" << true;
        QTest::newRow("a row's bin") << "bin" << true;
        QTest::newRow("the last row's bin") << "last bin" << true;
        QTest::newRow("the panel's header") << "header" << true;
        QTest::newRow("Limpar") << "clear" << false;
        QTest::newRow("a row") << "row" << false;
    }
    void keysAfterAClickInThePanel()
    {
        QFETCH(QString, click);
        QFETCH(bool, staysOpen);
        frame.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.host.get()));
        add(click == u"last bin" ? 1 : 3);
        QTest::mouseClick(bell(), Qt::LeftButton, {}, QPoint(14, 14));
        QVERIFY(bell()->isOpen());
        NotifPanel *p = bell()->panel();
        QTRY_VERIFY(p && p->isVisible());
        const int rows = int(p->rows().size());
        if (click == u"mark read") {
            QTest::mouseClick(p->markReadButton(), Qt::LeftButton);
            QTRY_VERIFY(!p->markReadButton()->isEnabled());
        } else if (click == u"bin" || click == u"last bin") {
            QTest::mouseClick(p->rows().first()->deleteButton(), Qt::LeftButton);
            QTRY_COMPARE(int(p->rows().size()), rows - 1);
        } else if (click == u"header") {
            QTest::mouseClick(bell()->layer(), Qt::LeftButton, {}, p->geometry().topLeft() + QPoint(30, 20));
        } else if (click == u"clear") {
            QTest::mouseClick(p->clearButton(), Qt::LeftButton);
        } else if (click == u"row") {
            QTest::mouseClick(p->rows().first(), Qt::LeftButton, {}, QPoint(60, 12));
        }
        QCOMPARE(bell()->isOpen(), staysOpen);
        const QString where = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : u"no focus"_qs;

        QWindow *window = frame.host->windowHandle();
        QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
        QVERIFY2(ctrl()->tab() == QvTab::backups, qPrintable(where));
        QCOMPARE(bell()->isOpen(), staysOpen);
        if (staysOpen) {
            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY2(!bell()->isOpen(), qPrintable(where));
        }
        // Closed, the panel gave the keys back to the window.
        QVERIFY(QApplication::focusWidget() && shell()->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(window, Qt::Key_5, Qt::ControlModifier);
        QCOMPARE(ctrl()->tab(), QvTab::vehicles);
    }

    // Tab goes round the open panel's buttons and stays in it.
    void tabStaysInThePanel()
    {
        frame.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.host.get()));
        add(2);
        NotifPanel *p = openPanel();
        QTRY_VERIFY(p && p->isVisible());
        QList<QWidget *> seen;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(frame.host->windowHandle(), Qt::Key_Tab);
            QWidget *now = QApplication::focusWidget();
            QVERIFY(now && p->isAncestorOf(now));
            if (!seen.contains(now))
                seen << now;
        }
        for (QWidget *button :
             {static_cast<QWidget *>(p->markReadButton()), static_cast<QWidget *>(p->clearButton()),
              static_cast<QWidget *>(p->rows()[0]->deleteButton()), static_cast<QWidget *>(p->rows()[1]->deleteButton())})
            QVERIFY(seen.contains(button));
    }

    // The header's title is whole in every language at the narrowest window, and nothing of the
    // panel is cut.
    void titleFitsInEveryLanguage_data()
    {
        QTest::addColumn<QString>("language");
        for (const QString &language : AppTranslations::supportedLanguages())
            QTest::newRow(qPrintable(language)) << language;
    }
    void titleFitsInEveryLanguage()
    {
        QFETCH(QString, language);
        AppTranslations::instance().setLanguage(language);
        frame.host->resize(900, 680);
        add(2);
        NotifPanel *p = openPanel();
        QTRY_VERIFY(p && p->isVisible());
        auto *title = p->findChild<ElidedLabel *>(u"qv_notif_panel_title"_qs);
        QVERIFY(title);
        QCOMPARE(title->fullText(), trKey(u"notif.dropdown.title"_qs));
        QTRY_VERIFY2(!title->isElided() && title->text() == title->fullText(), qPrintable(title->text()));
        QVERIFY(title->width() >= title->fontMetrics().horizontalAdvance(title->fullText()));
        for (QPushButton *b : {p->markReadButton(), p->clearButton()}) {
            const QRect at(b->mapTo(p, QPoint(0, 0)), b->size());
            QVERIFY2(p->rect().contains(at), qPrintable(b->text()));
            QVERIFY(b->width() >= b->sizeHint().width());
            QVERIFY(!at.intersects(QRect(title->mapTo(p, QPoint(0, 0)), title->size())));
        }
        const QStringList faults = test::layoutFaults(p);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_qs)));
    }

    // Notifications from the platform's real-time channel light the bell.
    // The open panel's list keeps what the operator is looking at when the list changes: the
    // row at the top of the view stays there across a deletion above it, a deletion of that
    // very row (the next one takes its place), a new notification and "Marcar lidas".
    void panelKeepsItsScrollPosition()
    {
        add(30);
        NotifPanel *p = openPanel();
        QVERIFY(p && p->isVisible());
        QvKeyedList *list = p->list();
        QScrollBar *bar = list->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        const auto topRow = [&] {
            for (NotifRow *row : p->rows())
                if (row->geometry().bottom() >= bar->value())
                    return row->notification().id;
            return QString();
        };
        const auto topOffset = [&] {
            for (NotifRow *row : p->rows())
                if (row->notification().id == topRow())
                    return bar->value() - row->y();
            return -1;
        };
        QTest::qWait(300); // the rows have settled their heights
        bar->setValue(bar->maximum() / 2);
        QTest::qWait(100);
        const QString shown = topRow();
        const int offset = topOffset();
        QVERIFY(!shown.isEmpty());

        // A deletion above the row in view.
        const QString first = p->rows().first()->notification().id;
        p->rows().first()->deleteButton()->click();
        QTRY_VERIFY(p->rows().size() == 29);
        QCOMPARE(bell()->panel(), p); // the same panel, not a new one
        QTRY_COMPARE(topRow(), shown);
        QTRY_VERIFY(qAbs(topOffset() - offset) <= 1); // within a pixel
        QVERIFY(!p->list()->keys().contains(first));

        // A new notification (it goes to the top, out of view).
        add(1);
        QTRY_VERIFY(p->rows().size() == 30);
        QTRY_COMPARE(topRow(), shown);
        QTRY_VERIFY(qAbs(topOffset() - offset) <= 1); // within a pixel

        // Everything marked read: the rows are drawn again, the view stays.
        p->markReadButton()->click();
        QTRY_VERIFY(!p->markReadButton()->isEnabled());
        QTRY_COMPARE(topRow(), shown);

        // The row in view deleted: the one after it is at the top now.
        QString next;
        for (int i = 0; i + 1 < p->rows().size(); ++i)
            if (p->rows()[i]->notification().id == shown)
                next = p->rows()[i + 1]->notification().id;
        for (NotifRow *row : p->rows())
            if (row->notification().id == shown) {
                row->deleteButton()->click();
                break;
            }
        QTRY_VERIFY(p->rows().size() == 29);
        QTRY_COMPARE(topRow(), next);
        QVERIFY(bar->value() > 0);
    }

    void realtimeNotificationsLightTheBell()
    {
        setTestToken(platform.operatorToken());
        test::waitFor(
            setUser(LoginModel::fromJson(QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}})));
        auto *home = Controllers::instance().find<HomeController>();
        QVERIFY(home);
        test::waitFor(home->getLoginUserData(shell()));
        QTRY_VERIFY(home->socket() && home->socket()->isConnected());
        QTRY_COMPARE(platform.registerCalls().size(), 1);
        const int before = bell()->unread();
        platform.control("POST", u"/notifications"_qs, QJsonObject{{u"count"_qs, 3}, {u"title"_qs, u"Encomenda"_qs}});
        QTRY_COMPARE(bell()->unread(), before + 3);
        QCOMPARE(bell()->badgeText(), QString::number(before + 3));
        NotifPanel *p = openPanel();
        QCOMPARE(p->rows().first()->notification().title, u"Encomenda 3"_qs);
        setTestToken(QString());
    }
};

QTEST_MAIN(TstNotifBell)
#include "tst_notif_bell.moc"
