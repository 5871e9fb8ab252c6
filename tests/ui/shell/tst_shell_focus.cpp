// The main window's keyboard after a screen rebuilds its body: the button just pressed goes with
// the old body, and every shortcut of the window (Ctrl+Q included) still works at once, without
// a click. And Quit from the login screen, before any sign-in. Against the sample platform and
// a private cupsd; keys go in through the window, as typed.
#include "di/controllers.h"
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "support/api_test_stack.h"
#include "support/capture_listener.h"
#include "support/sample_platform.h"
#include "support/test_cupsd.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_text_field.h"
#include "ui/loader_overlay.h"
#include "ui/root/app_menu_bar.h"
#include "ui/screens/queue/home_queue_view.h"
#include "ui/screens/queue/label_card.h"
#include "ui/screens/templates/template_card.h"
#include "ui/screens/templates/templates_view.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_actions.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell_frame_fixture.h"
#include "utils/console.h"
#include "utils/preference_keys.h"

#include <QAction>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace qv;

namespace {

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

QString focusName()
{
    QWidget *w = QApplication::focusWidget();
    return w ? QString::fromLatin1(w->metaObject()->className()) + u' ' + w->objectName() : u"no focus"_qs;
}

} // namespace

class TstShellFocus : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    test::TestCupsd cupsd;
    test::CaptureListener spool;

    AppShell *shell() const { return qobject_cast<AppShell *>(frame.nav()->currentView()); }
    AppShellController *ctrl() const { return Controllers::instance().find<AppShellController>(); }
    HomeController *home() const { return Controllers::instance().find<HomeController>(); }
    template<typename View>
    View *screen() const
    {
        return shell() ? qobject_cast<View *>(shell()->content()->currentScreen()) : nullptr;
    }
    TemplateCard *templateCard(const QString &name) const
    {
        if (auto *view = screen<TemplatesView>())
            for (TemplateCard *c : view->cards())
                if (c->item().name == name)
                    return c;
        return nullptr;
    }
    // The one action of the window bound to keys.
    QAction *boundTo(const QKeySequence &keys) const
    {
        QAction *found = nullptr;
        for (QAction *a : frame.host->findChildren<QAction *>())
            if (a->shortcut() == keys) {
                if (found)
                    return nullptr;
                found = a;
            }
        return found;
    }

    void openShell()
    {
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/HomeScreen")));
        QVERIFY(shell());
        frame.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.host.get()));
    }

    // The operator clicks a row's own "Imprimir": the label prints and its row goes.
    void printARowByItsButton()
    {
        Preferences::current()->setValue(QString::fromLatin1(prefs::printerName.key), QStringLiteral("Office"));
        ctrl()->select(QvTab::queue);
        QVERIFY(screen<HomeQueueView>());
        QTRY_VERIFY(home()->loginUser().has_value());
        // The first showing fetches the queue; the row printed is the only one.
        QTRY_COMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-list")).size(), 1);
        QTRY_VERIFY(!home()->loading());
        test::waitFor(home()->clearAllPending());
        QTRY_VERIFY(home()->queue().isEmpty());
        const int jobs = int(spool.jobs().size());
        platform.queueLabel(QStringLiteral("pdf"), QJsonObject{{"emit", false}});
        test::waitFor(home()->apiCallForLabelList(screen<HomeQueueView>()));
        QTRY_COMPARE(screen<HomeQueueView>()->cards().size(), 1);
        QvButtonBase *print = screen<HomeQueueView>()->cards()[0]->printButton();
        QTest::mouseClick(print, Qt::LeftButton);
        QVERIFY2(print->hasFocus(), qPrintable(focusName())); // as a click leaves it
        QTRY_COMPARE_WITH_TIMEOUT(int(spool.jobs().size()), jobs + 1, 20000);
        QTRY_VERIFY(home()->queue().isEmpty());
        QTRY_VERIFY(screen<HomeQueueView>()->cards().isEmpty());
        QTRY_VERIFY(!home()->isPrinting());
    }

    // The operator clicks "Definir como padrão" on a card: the list reloads with the new default.
    void setADefaultTemplate()
    {
        ctrl()->select(QvTab::templates);
        QTRY_VERIFY(screen<TemplatesView>() && screen<TemplatesView>()->bodyState() == TemplatesView::BodyState::groups);
        const QString name = u"Peça Zebra 100x50"_qs;
        QVERIFY(templateCard(name) && templateCard(name)->setDefaultButton());
        QvButtonBase *button = templateCard(name)->setDefaultButton();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY2(button->hasFocus(), qPrintable(focusName()));
        QTRY_VERIFY(templateCard(name) && !templateCard(name)->setDefaultButton());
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

    void cleanup()
    {
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        frame.teardown();
    }

    void everyShortcutRightAfterARebuild_data()
    {
        QTest::addColumn<QString>("rebuild");
        QTest::addColumn<QKeySequence>("keys");
        const QList<QKeySequence> all{QKeySequence(Qt::CTRL | Qt::Key_1),     QKeySequence(Qt::CTRL | Qt::Key_2),
                                      QKeySequence(Qt::CTRL | Qt::Key_3),     QKeySequence(Qt::CTRL | Qt::Key_4),
                                      QKeySequence(Qt::CTRL | Qt::Key_5),     QKeySequence(Qt::CTRL | Qt::Key_6),
                                      QKeySequence(Qt::CTRL | Qt::Key_7),     QKeySequence(Qt::CTRL | Qt::Key_8),
                                      QKeySequence(Qt::CTRL | Qt::Key_Comma), QKeySequence(Qt::CTRL | Qt::Key_R),
                                      QKeySequence(Qt::CTRL | Qt::Key_B),     QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L),
                                      QKeySequence(Qt::CTRL | Qt::Key_Q)};
        for (const char *rebuild : {"row printed by its button", "Definir como padrão"})
            for (const QKeySequence &keys : all)
                QTest::addRow("%s, %s", rebuild, qPrintable(keys.toString())) << QString::fromUtf8(rebuild) << keys;
    }
    void everyShortcutRightAfterARebuild()
    {
        QFETCH(QString, rebuild);
        QFETCH(QKeySequence, keys);
        test::bootSignedIn(frame, platform, QSize(1400, 900));
        openShell();
        if (rebuild.startsWith(u"row"))
            printARowByItsButton();
        else
            setADefaultTemplate();
        if (QTest::currentTestFailed())
            return;
        // The pressed button went with the old body; the keyboard stayed with the window.
        QVERIFY2(QApplication::focusWidget() && shell()->isAncestorOf(QApplication::focusWidget()), qPrintable(focusName()));

        QAction *action = boundTo(keys);
        QVERIFY2(action, qPrintable(keys.toString()));
        QSignalSpy triggered(action, &QAction::triggered);
        const int quits = frame.quitRequests;
        const QKeyCombination key = keys[0];
        QTest::keyClick(frame.host->windowHandle(), key.key(), key.keyboardModifiers());
        QCOMPARE(triggered.count(), 1);
        if (keys == QKeySequence(Qt::CTRL | Qt::Key_Q))
            QCOMPARE(frame.quitRequests, quits + 1);
        if (keys == QKeySequence(Qt::CTRL | Qt::Key_7))
            QCOMPARE(ctrl()->tab(), QvTab::history);
    }

    // Before any sign-in the application menu holds Quit alone, and Ctrl+Q quits, whether the
    // focus is in the e-mail field or nowhere.
    void quitFromTheLoginScreen_data()
    {
        QTest::addColumn<bool>("inField");
        QTest::newRow("focus in the e-mail field") << true;
        QTest::newRow("no focus") << false;
    }
    void quitFromTheLoginScreen()
    {
        QFETCH(bool, inField);
        frame.boot(true);
        frame.mount(QSize(1280, 800));
        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/LoginScreen")));
        frame.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.host.get()));
        auto *field = frame.host->findChild<QvTextField *>(u"qv_login_email"_qs);
        QVERIFY(field);
        QLineEdit *email = field->edit();
        if (inField) {
            email->setFocus();
            QTRY_VERIFY(email->hasFocus());
        } else if (QWidget *w = QApplication::focusWidget()) {
            w->clearFocus();
        }

        QMenuBar *bar = AppMenuBar::bar();
        QVERIFY(bar && frame.host->isAncestorOf(bar) && bar->isVisible());
        QCOMPARE(bar->actions().size(), 1);
        QCOMPARE(bar->actions()[0]->text(), u"DA Vezuvedi"_qs);
        QMenu *app = AppMenuBar::applicationMenu();
        QCOMPARE(app->actions().size(), 1);
        QCOMPARE(app->actions().constLast(), AppMenuBar::quitAction());
        QCOMPARE(AppMenuBar::quitAction()->text(), u"Sair"_qs);
        QCOMPARE(AppMenuBar::quitAction()->menuRole(), QAction::QuitRole);

        QTest::keyClick(frame.host->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(frame.quitRequests, 1);
        // The menu's item does the same.
        AppMenuBar::quitAction()->trigger();
        QCOMPARE(frame.quitRequests, 2);
    }

    // Signed in, the shell's items stand before Quit and its menus after the application menu;
    // they leave with the shell, and Quit stays.
    void theShellsItemsComeAndGo()
    {
        test::bootSignedIn(frame, platform, QSize(1280, 800));
        openShell();
        QMenu *app = AppMenuBar::applicationMenu();
        QCOMPARE(app->actions().constLast(), AppMenuBar::quitAction());
        QCOMPARE(app->actions().first(), shell()->actions()->selectAction(QvTab::settings));
        QCOMPARE(AppMenuBar::bar()->actions().size(), 3);
        // The queue starts with the window; its first fetch runs in the background, unveiled.
        QTRY_VERIFY(Controllers::instance().find<HomeController>()->isActivated());
        QVERIFY(!LoaderOverlay::instance().isShown());
        QTest::keyClick(frame.host->windowHandle(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(frame.nav()->currentView() && frame.nav()->currentView()->objectName() == u"qv_login"_qs);
        QTRY_COMPARE(AppMenuBar::bar()->actions().size(), 1);
        QTRY_COMPARE(app->actions(), QList<QAction *>{AppMenuBar::quitAction()});
        QTest::keyClick(frame.host->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(frame.quitRequests, 1);
    }
};

QTEST_MAIN(TstShellFocus)
#include "tst_shell_focus.moc"
