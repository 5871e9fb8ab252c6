// The main window: shortcuts and menus against the tabs, the sidebar, the content area's
// fresh screens, refresh and the logout order, on the real frame and the sample platform.
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/notifications/notifications_service.h"
#include "data/repository/quorvel_repository.h"
#include "data/sync/sync_service.h"
#include "i18n/app_translations.h"
#include "printing/home_controller.h"
#include "route/app_pages.h"
#include "support/api_test_stack.h"
#include "support/read_worker_hold.h"
#include "support/sample_platform.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/frame_fixture.h"
#include "ui/screens/dashboard/dashboard_cells.h"
#include "ui/screens/dashboard/dashboard_format.h"
#include "ui/screens/dashboard/dashboard_view.h"
#include "ui/screens/dashboard/stats_panel.h"
#include "ui/screens/media/image_lightbox.h"
#include "ui/screens/media/round_icon.h"
#include "ui/screens/media/video_player_sheet.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/notif_bell.h"
#include "ui/shell/shell_actions.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell/shell_screens.h"
#include "ui/shell/shell_sidebar.h"
#include "ui/shell/shell_toolbar.h"
#include "ui/shell/status_bar.h"
#include "utils/console.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QAction>
#include <QJsonDocument>
#include <QLabel>
#include <QMenuBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

using namespace qv;

// Lets a QvTab travel inside a QVariant, which the QvTab column of
// shortcutsAndMenuSelectTabs_data() and its QFETCH need. The macro must stand outside any
// namespace and before the first use of the type.
Q_DECLARE_METATYPE(qv::QvTab)

namespace {

// The console sink is a plain function with nowhere to keep state, so the list it appends to has
// file scope.
QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

} // namespace

// One platform serves the whole run, while init() and cleanup() boot and tear down the frame
// around each case. Qt Test runs them around each data row too, so a row starts from a fresh
// shell, but singletons and stored preferences can carry over from one case to the next.
class TstAppShell : public QObject
{
    Q_OBJECT

    test::Frame frame;
    // Started once in initTestCase(). The cases that sign in as its operator or count its requests
    // call reset() first, so that they don't build on what an earlier case did.
    SamplePlatform platform;

    // Looked up at each call, because reopening /HomeScreen replaces the shell and a kept pointer
    // would go stale. Null while the current view is something else, such as the sign-in screen.
    AppShell *shell() const { return qobject_cast<AppShell *>(frame.nav()->currentView()); }
    // Comes from the registry and not from the shell, since this controller outlives a rebuild of
    // the shell and a sign-out.
    AppShellController *ctrl() const { return Controllers::instance().find<AppShellController>(); }

    // A failed QVERIFY in here only leaves this helper, not its caller. It is the last step of
    // init(), so nothing runs on after a failure.
    void openShell()
    {
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/HomeScreen")));
        QVERIFY(shell());
        // Window shortcuts answer only in the active window, and activation is asynchronous, so
        // the wait must come before the first key is sent.
        frame.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.host.get()));
        // Puts the keyboard inside the shell, so that a case begins with a known focus and not
        // whatever the window system picked.
        shell()->setFocus();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the platform starts, so that its start-up output is collected as well.
        setConsoleSink(&sink);
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        platform.exportEnvironment();
        // The parts search opens the local store in the background; its own test covers it.
        ShellScreens::setBuilder(QvTab::parts, [] { return buildTitleOnlyScreen(QvTab::parts); });
        ShellScreens::setBuilder(QvTab::vehicles, [] { return buildTitleOnlyScreen(QvTab::vehicles); }); // likewise
        ShellScreens::setBuilder(QvTab::backups, [] { return buildTitleOnlyScreen(QvTab::backups); });   // likewise
    }

    void init()
    {
        frame.boot(true);
        frame.mount(QSize(1280, 800));
        openShell();
    }

    void cleanup()
    {
        // A sign-out goes on clearing the stored sign-in after the login screen is up. Tearing the
        // frame down before that ends would let the clearing run into the next case and its token.
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        frame.teardown();
    }

    // Closing an overlay hands the keyboard back to the window: the tab shortcuts work at once,
    // without a click, whichever way it was closed. Keys go in through the window, as typed.
    void shortcutsWorkRightAfterAnOverlayCloses_data()
    {
        // "overlay" picks the branch that opens something, "how" the way it is closed.
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<QString>("how");
        QTest::newRow("image viewer, Escape") << "image"
                                              << "escape";
        QTest::newRow("image viewer, close button") << "image"
                                                    << "button";
        QTest::newRow("video player, Escape") << "video"
                                              << "escape";
        QTest::newRow("video player, close button") << "video"
                                                    << "button";
        QTest::newRow("dialog, Escape") << "dialog"
                                        << "escape";
        QTest::newRow("dialog, its button") << "dialog"
                                            << "button";
        // One row is enough for the panel: its branch doesn't read "how" and closes the panel by
        // toggling the bell again.
        QTest::newRow("notification panel") << "panel"
                                            << "button";
    }
    void shortcutsWorkRightAfterAnOverlayCloses()
    {
        QFETCH(QString, overlay);
        QFETCH(QString, how);
        // Keys sent to the QWindow go to whichever widget really holds the focus. Sent to a chosen
        // widget they would arrive even if the overlay had left the focus nowhere, and the case
        // would prove nothing.
        QWindow *window = frame.host->windowHandle();
        ctrl()->select(QvTab::home);
        QTRY_VERIFY(shell()->content()->currentScreen());
        QWidget *opener = shell()->content()->currentScreen();

        // Each branch sets its own test for "closed", polled later because closing may take some
        // turns of the event loop. The viewer and the dialog may be deleted on closing, so they
        // are watched through a QPointer and a null one counts as closed.
        std::function<bool()> closed;
        if (overlay == u"image"_qs || overlay == u"video"_qs) {
            // Local addresses; nothing here depends on a picture loading, only on focus and
            // closing.
            const QStringList urls{u"http://127.0.0.1:9/media/1.png"_qs, u"http://127.0.0.1:9/media/2.png"_qs};
            // The two arms return pointers to different classes, which the conditional operator
            // can't reconcile, hence the casts to their common base.
            MediaViewer *v = overlay == u"image"_qs
                ? static_cast<MediaViewer *>(ImageLightbox::open(opener, urls, 0, u"stock"_qs, 77))
                : static_cast<MediaViewer *>(VideoPlayerSheet::open(opener, urls, 0));
            QVERIFY(v);
            // Escape must not be sent before the viewer has the focus, or it would go to the
            // screen below.
            QTRY_VERIFY(v->hasFocus());
            QPointer<MediaViewer> viewer(v);
            if (how == u"escape"_qs)
                QTest::keyClick(window, Qt::Key_Escape);
            else
                QTest::mouseClick(v->closeButton(), Qt::LeftButton);
            closed = [viewer] { return !viewer || viewer->isClosed(); };
        } else if (overlay == u"dialog"_qs) {
            QvDialog *d = showErrorDialog(opener, u"Falha"_qs, u"Algo correu mal."_qs);
            // The focus sits on a widget inside the dialog and not on the dialog itself, so the
            // check is for an ancestor. With no focus widget at all isAncestorOf(nullptr) is false
            // and the wait goes on.
            QTRY_VERIFY(d->isOpen() && d->isAncestorOf(QApplication::focusWidget()));
            QPointer<QvDialog> dialog(d);
            if (how == u"escape"_qs)
                QTest::keyClick(window, Qt::Key_Escape);
            else
                d->done(0);
            closed = [dialog] { return !dialog || !dialog->isOpen(); };
        } else {
            auto *bell = shell()->findChild<NotifBell *>();
            QVERIFY(bell);
            bell->toggle();
            QVERIFY(bell->isOpen());
            // The operator works inside the panel (a click takes the focus there).
            QWidget *layer = frame.nav()->overlayEntries().constLast();
            layer->setFocusPolicy(Qt::StrongFocus);
            layer->setFocus();
            QTRY_VERIFY(layer->hasFocus());
            // The second toggle closes the panel. The bell itself belongs to the shell and stays,
            // so the predicate can hold a plain pointer to it.
            bell->toggle();
            closed = [bell] { return !bell->isOpen(); };
        }
        QTRY_VERIFY(closed());
        // Checked before the shortcuts are tried, so that a failure names the widget that kept the
        // focus, or says there was none.
        QVERIFY2(QApplication::focusWidget() && shell()->isAncestorOf(QApplication::focusWidget()),
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : u"no focus"_qs));
        // The case starts on home, so Ctrl+1 alone would pass even if dead. Going to history first
        // makes both keys cause a real change. QCOMPARE doesn't retry: the tab has to change
        // during the key press itself.
        QTest::keyClick(window, Qt::Key_7, Qt::ControlModifier);
        QCOMPARE(ctrl()->tab(), QvTab::history);
        QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(ctrl()->tab(), QvTab::home);
    }

    // Over an open viewer (pushed above the shell), the window's shortcuts still answer, as
    // typed: Ctrl+1 changes the tab under it, Ctrl+Shift+L signs out and takes the viewer
    // away; the viewer's own keys stay its own.
    void shortcutsWorkOverAViewer_data()
    {
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<QString>("keys");
        // Two viewers times two key sequences give four rows, named like "image, Ctrl+1".
        for (const char *viewer : {"image", "video"})
            for (const char *keys : {"Ctrl+1", "Ctrl+Shift+L"})
                QTest::addRow("%s, %s", viewer, keys) << QString::fromLatin1(viewer) << QString::fromLatin1(keys);
    }
    void shortcutsWorkOverAViewer()
    {
        QFETCH(QString, viewer);
        QFETCH(QString, keys);
        QWindow *window = frame.host->windowHandle();
        // Starts away from home, so that Ctrl+1 has a change to make.
        ctrl()->select(QvTab::history);
        QTRY_VERIFY(shell()->content()->currentScreen());
        QWidget *opener = shell()->content()->currentScreen();
        // Two pictures, so that the Right key has somewhere to go from index 0.
        const QStringList urls{u"http://127.0.0.1:9/media/1.png"_qs, u"http://127.0.0.1:9/media/2.png"_qs};
        MediaViewer *v = viewer == u"image"_qs ? static_cast<MediaViewer *>(ImageLightbox::open(opener, urls, 0, u"stock"_qs, 77))
                                               : static_cast<MediaViewer *>(VideoPlayerSheet::open(opener, urls, 0));
        QVERIFY(v);
        QTRY_VERIFY(v->hasFocus());
        QPointer<MediaViewer> open(v);
        // The viewer's own key first: Right still moves it on.
        QTest::keyClick(window, Qt::Key_Right);
        // Moving from 0 to 1 shows that the viewer took the key, before the window's own shortcuts
        // are tried over it.
        QTRY_COMPARE(v->current(), 1);
        if (keys == u"Ctrl+1"_qs) {
            QTest::keyClick(window, Qt::Key_1, Qt::ControlModifier);
            QCOMPARE(ctrl()->tab(), QvTab::home);
            // The tab change replaces the screen the viewer was opened from; the viewer must
            // survive that, and Escape must still reach it afterwards.
            QVERIFY(open && !open->isClosed());
            QTest::keyClick(window, Qt::Key_Escape);
            QTRY_VERIFY(!open || open->isClosed());
        } else {
            QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_COMPARE(frame.nav()->currentRoute(), QStringLiteral("/LoginScreen"));
            // Stricter than the Escape branch: after a sign-out the viewer has to be destroyed,
            // not merely closed.
            QTRY_VERIFY(!open);
        }
    }

    void shortcutsAndMenuSelectTabs_data()
    {
        // The key travels as a plain int and is cast back to Qt::Key where it is sent; the tab
        // keeps its own type.
        QTest::addColumn<int>("key");
        QTest::addColumn<QvTab>("tab");
        QTest::newRow("Ctrl+1") << int(Qt::Key_1) << QvTab::home;
        QTest::newRow("Ctrl+2") << int(Qt::Key_2) << QvTab::queue;
        QTest::newRow("Ctrl+3") << int(Qt::Key_3) << QvTab::backups;
        QTest::newRow("Ctrl+4") << int(Qt::Key_4) << QvTab::parts;
        QTest::newRow("Ctrl+5") << int(Qt::Key_5) << QvTab::vehicles;
        QTest::newRow("Ctrl+6") << int(Qt::Key_6) << QvTab::templates;
        QTest::newRow("Ctrl+7") << int(Qt::Key_7) << QvTab::history;
        QTest::newRow("Ctrl+8") << int(Qt::Key_8) << QvTab::stats;
        QTest::newRow("Ctrl+,") << int(Qt::Key_Comma) << QvTab::settings;
    }
    void shortcutsAndMenuSelectTabs()
    {
        QFETCH(int, key);
        QFETCH(QvTab, tab);
        // Start from a tab that is none of the table's.
        ctrl()->select(tab == QvTab::home ? QvTab::queue : QvTab::home);
        // The key goes to the focus widget when there is one and otherwise to the shell, since
        // keyClick() needs a widget.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(ctrl()->tab(), tab);
        // Exactly one entry may be selected: the wanted one here, then the loop checks that the
        // others were let go.
        QVERIFY(shell()->sidebar()->entry(tab)->isSelected());
        for (QvTab other : kAllTabs)
            QCOMPARE(shell()->sidebar()->entry(other)->isSelected(), other == tab);
        // The content area marks each screen with its tab number, so this shows that the screen
        // followed and not just the controller's state.
        QTRY_COMPARE(shell()->content()->currentScreen()->property("qv_tab").toInt(), int(tab));

        // The menu item does the same, and the sidebar entry too.
        ctrl()->select(tab == QvTab::home ? QvTab::queue : QvTab::home);
        // Each way in starts from a different tab again. For the Ctrl+1 row that is queue, for the
        // others home; without the step back a dead menu item would pass, the tab being selected
        // already.
        shell()->actions()->selectAction(tab)->trigger();
        QCOMPARE(ctrl()->tab(), tab);
        ctrl()->select(tab == QvTab::home ? QvTab::queue : QvTab::home);
        shell()->sidebar()->entry(tab)->click();
        QCOMPARE(ctrl()->tab(), tab);
    }

    void everyShortcutIsBoundOnce()
    {
        // Counts by the portable text of the sequence, so "Ctrl+1" is the same key on each
        // platform. When two enabled shortcuts share a sequence in one window, Qt reports it as
        // ambiguous and triggers neither action, which is why a count of 2 is a failure.
        QMap<QString, int> seen;
        // The shell's and the application menu bar's (Quit).
        for (QAction *a : frame.host->findChildren<QAction *>())
            if (!a->shortcut().isEmpty())
                ++seen[a->shortcut().toString()];
        // Goes into the same map as the actions, so a QShortcut that repeats an action's key also
        // shows up as 2.
        for (QShortcut *s : frame.host->findChildren<QShortcut *>())
            ++seen[s->key().toString()];
        for (auto it = seen.begin(); it != seen.end(); ++it)
            QVERIFY2(it.value() == 1, qPrintable(it.key()));
        // The loop above would pass on an empty map; these keys prove that the shortcuts were
        // really found.
        for (const char *keys : {"Ctrl+1", "Ctrl+8", "Ctrl+,", "Ctrl+R", "Ctrl+B", "Ctrl+Shift+L", "Ctrl+Q"})
            QVERIFY2(seen.contains(QString::fromLatin1(keys)), keys);
        QCOMPARE(shell()->actions()->quitAction()->text(), trKey(QStringLiteral("menu.app.quit")));
        // The menus: application, File and View.
        const QList<QAction *> menus = shell()->menuBar()->actions();
        // The size comes first because the lines after it index the list.
        QCOMPARE(menus.size(), 3);
        QCOMPARE(menus[0]->text(), QStringLiteral("DA Vezuvedi"));
        QCOMPARE(menus[1]->text(), QStringLiteral("Ficheiro"));
        QCOMPARE(menus[2]->text(), QStringLiteral("Ver"));
    }

    void menuTextsFollowTheLanguage()
    {
        // The shell is not rebuilt here: the texts of the one already shown must change during
        // setLanguage(), as the comparisons don't wait.
        AppTranslations::instance().setLanguage(QStringLiteral("en"));
        QCOMPARE(shell()->menuBar()->actions()[1]->text(), QStringLiteral("File"));
        QCOMPARE(shell()->actions()->refreshAction()->text(), QStringLiteral("Refresh queue"));
        QCOMPARE(shell()->sidebar()->logoutEntry()->label(), QStringLiteral("Log out"));
        QCOMPARE(shell()->toolbar()->refreshIcon()->toolTip(), QStringLiteral("Refresh"));
        // Checks the way back, and also leaves the language that later cases compare texts in,
        // such as "Sync agora".
        AppTranslations::instance().setLanguage(QStringLiteral("pt"));
        QCOMPARE(shell()->actions()->refreshAction()->text(), QStringLiteral("Actualizar fila"));
    }

    void selectingTheShownTabKeepsTheScreen()
    {
        ctrl()->select(QvTab::parts);
        QWidget *screen = shell()->content()->currentScreen();
        // Turns null when the screen is destroyed, which the plain pointer kept for comparison
        // can't tell.
        QPointer<QWidget> first(screen);
        QSignalSpy spy(ctrl(), &AppShellController::tabChanged);
        QCOMPARE(ctrl()->select(QvTab::parts), QvTab::parts);
        // Selecting the current tab must not emit the signal, or whatever listens to it would
        // build the screen anew and lose its state.
        QCOMPARE(spy.count(), 0);
        QCOMPARE(shell()->content()->currentScreen(), screen);

        // Away and back: a fresh screen; the one left goes when its fade ends.
        ctrl()->select(QvTab::home);
        ctrl()->select(QvTab::parts);
        // Comparing addresses is sound here because the old screen is still fading out, so its
        // memory can't have been given to the new one.
        QVERIFY(shell()->content()->currentScreen() != screen);
        // Both selections ran without a turn of the event loop between them, so the first parts
        // screen and the home screen leave together; the list of leaving screens has to drain
        // completely.
        QTRY_VERIFY(!first);
        QTRY_VERIFY(shell()->content()->leavingScreens().isEmpty());
    }

    void laterTabsShowTheirTitleOnly()
    {
        // The templates screen is installed by setup(); its own test covers it.
        ShellScreens::setBuilder(QvTab::templates, [] { return buildTitleOnlyScreen(QvTab::templates); });
        // The screen is built when its tab is selected, so the builder has to be replaced before
        // this.
        ctrl()->select(QvTab::templates);
        QWidget *screen = shell()->content()->currentScreen();
        QCOMPARE(screen->objectName(), QStringLiteral("qv_title_only_screen"));
        QVERIFY(screen->findChildren<QLabel *>().first()->text() == trKey(QStringLiteral("nav.templates")));
    }

    void collapseAndExpand()
    {
        ShellSidebar *bar = shell()->sidebar();
        QCOMPARE(bar->width(), ShellSidebar::kExpandedWidth);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : shell(), Qt::Key_B, Qt::ControlModifier);
        // The state flips with the key press, while the width gets there gradually; hence a plain
        // check here and a retried one for the width.
        QVERIFY(!ctrl()->sidebarExpanded());
        QTRY_COMPARE(bar->width(), ShellSidebar::kCollapsedWidth);
        for (QvTab tab : kAllTabs) {
            QVERIFY(!bar->entry(tab)->labelShown());
            QVERIFY(!bar->entry(tab)->hintShown());
        }
        // isVisibleTo() asks whether the title is hidden within the sidebar, whatever the state of
        // the window around it.
        for (QLabel *title : bar->sectionTitles())
            QVERIFY(!title->isVisibleTo(bar));
        QVERIFY(!bar->logoutDivider()->isVisibleTo(bar));
        // The icons stay clickable.
        QTest::mouseClick(bar->entry(QvTab::stats), Qt::LeftButton);
        QCOMPARE(ctrl()->tab(), QvTab::stats);

        // Expands through the toolbar what the shortcut collapsed, so the two have to share the
        // controller's one state.
        shell()->toolbar()->sidebarIcon()->click();
        QVERIFY(ctrl()->sidebarExpanded());
        QTRY_COMPARE(bar->width(), ShellSidebar::kExpandedWidth);
        QVERIFY(bar->entry(QvTab::home)->labelShown());
        // The hint uses the native spelling, which differs between platforms, so the expected text
        // is computed and not written out.
        QCOMPARE(bar->entry(QvTab::home)->hint(), QKeySequence(Qt::CTRL | Qt::Key_1).toString(QKeySequence::NativeText));
        QVERIFY(bar->logoutDivider()->isVisibleTo(bar));
    }

    void rebuildKeepsControllersAndState()
    {
        // Kept as addresses: after the route is opened again, the new shell must find these same
        // objects and not fresh ones with equal contents.
        AppShellController *before = ctrl();
        HomeController *home = Controllers::instance().find<HomeController>();
        ctrl()->select(QvTab::history);
        ctrl()->toggleSidebar();
        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/HomeScreen")));
        QCOMPARE(ctrl(), before);
        QCOMPARE(Controllers::instance().find<HomeController>(), home);
        // Neither this nor the width is retried: a rebuilt shell starts on the kept tab and
        // already collapsed, without passing through the defaults.
        QCOMPARE(shell()->content()->currentScreen()->property("qv_tab").toInt(), int(QvTab::history));
        QCOMPARE(shell()->sidebar()->width(), ShellSidebar::kCollapsedWidth);
        // Leaves the sidebar expanded, as the case found it.
        ctrl()->toggleSidebar();
    }

    void refreshKeepsTheTab()
    {
        platform.reset();
        setTestToken(platform.operatorToken());
        ctrl()->select(QvTab::stats);
        // Drops what was requested so far, so that the count below covers the two refreshes only.
        platform.clearRequests();
        shell()->toolbar()->refreshIcon()->click();
        shell()->actions()->refreshAction()->trigger();
        // One request from the toolbar icon and one from the menu action: the second is sent too,
        // though no wait separates it from the first.
        QTRY_COMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-list")).size(), 2);
        QCOMPARE(ctrl()->tab(), QvTab::stats);

        // Without a print-queue controller refresh does nothing.
        Controllers::instance().remove<HomeController>();
        platform.clearRequests();
        shell()->actions()->refreshAction()->trigger();
        // That nothing happens can't be polled for, as a retried check for 0 would pass at once.
        // The fixed wait gives a stray request time to arrive.
        QTest::qWait(50);
        QCOMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-list")).size(), 0);
        QCOMPARE(ctrl()->tab(), QvTab::stats);
    }

    void logoutInOrder()
    {
        platform.reset();
        setTestToken(platform.operatorToken());
        // Without a stored token to begin with, finding it gone later would prove nothing.
        QVERIFY(!SpUtil::getString(prefs::accessToken.name()).isEmpty());
        ctrl()->select(QvTab::parts);
        QPointer<HomeController> home = Controllers::instance().find<HomeController>();
        QVERIFY(home);
        // The order can only be read at the moment the route changes. Once the sign-out has
        // finished, the token and the controller are gone whichever went first.
        bool tokenGoneFirst = false, controllerGoneFirst = false;
        connect(frame.nav(), &Navigator::routeChanged, this, [&](const QString &name) {
            // The signal also comes for /HomeScreen further down; the filter keeps that from
            // overwriting what was read at the sign-out.
            if (name != u"/LoginScreen")
                return;
            tokenGoneFirst = SpUtil::getString(prefs::accessToken.name()).isEmpty();
            // Closed, or already destroyed when the sign-out step waited long enough.
            controllerGoneFirst = !Controllers::instance().isRegistered<HomeController>() && (!home || home->isClosed());
        });
        shell()->actions()->logoutAction()->trigger();
        QTRY_COMPARE(frame.nav()->currentRoute(), QStringLiteral("/LoginScreen"));
        QVERIFY(tokenGoneFirst);
        QVERIFY(controllerGoneFirst);
        // Closing is required before the route changes, destruction only some time after it.
        QTRY_VERIFY(!home);
        QVERIFY(test::waitFor(getToken()).isEmpty());

        // The next sign-in opens on the tab left, with a fresh print-queue controller.
        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/HomeScreen")));
        // The shell's controller outlives the sign-out and so keeps the tab; the print-queue
        // controller doesn't, and its successor must start with no labels and no user of the
        // previous session.
        QCOMPARE(ctrl()->tab(), QvTab::parts);
        HomeController *next = Controllers::instance().find<HomeController>();
        QVERIFY(next);
        QVERIFY(next->queue().isEmpty());
        QVERIFY(!next->loginUser());
    }

    // A sign-out shows the sign-in screen without waiting for what still runs on the copy (a
    // search holding the read worker, as a slow one on a table whose indexes are being built
    // does): the copy counts as closed at once, and the next sign-in opens it only once all
    // of it was let go.
    void logoutDoesNotWaitForTheCopy()
    {
        platform.reset();
        setTestToken(platform.operatorToken());
        auto *sync = getIt().find<SyncService>();
        QVERIFY(sync);
        // The copy has to be open before the sign-out, otherwise finding it closed afterwards
        // would mean nothing.
        QVERIFY(test::waitFor(sync->ensureReady()));
        // Held in an optional so that the hold can be ended in the middle of the case with reset()
        // and not only at its end.
        std::optional<test::ReadWorkerHold> busy;
        busy.emplace();
        shell()->actions()->logoutAction()->trigger();
        QTRY_COMPARE(frame.nav()->currentRoute(), QStringLiteral("/LoginScreen"));
        // The read worker is still held at this point, and the copy already counts as closed.
        QVERIFY(!LocalDb::isOpen());
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());

        // Set only after the clearing has ended, which would otherwise wipe the new token too.
        setTestToken(platform.operatorToken());
        // Started but not awaited: the task runs up to where it must wait for the held reader.
        // Awaiting it here would hang, since the hold is released only below.
        QCoro::Task<bool> next = sync->ensureReady();
        QVERIFY(!next.isReady());
        QVERIFY(!LocalDb::isOpen());
        busy.reset();
        // A task can't be copied, so it is moved into the wait. With the hold gone it must now
        // complete and open the copy.
        QVERIFY(test::waitFor(std::move(next)));
        QVERIFY(LocalDb::isOpen());
    }

    // The dashboard's counters shown now (after a fresh count).
    StatsPanel *dashboardPanel()
    {
        // This helper stands among the test slots, but Qt Test runs only those that return void,
        // so it isn't taken for a case.
        ctrl()->select(QvTab::home);
        auto *dashboard = qobject_cast<DashboardView *>(shell()->content()->currentScreen());
        if (!dashboard)
            return nullptr;
        StatsPanel *panel = dashboard->statsPanel();
        // The number of finished counts is compared before and after, so the panel is returned
        // only if a new count really completed. Otherwise the result is null, as it is when the
        // screen isn't the dashboard, and callers have to check it.
        const int before = panel->refreshesDone();
        qv::test::waitFor(panel->refreshCounts());
        return panel->refreshesDone() > before ? panel : nullptr;
    }

    void nothingOfTheSignedOutCompanyRemains()
    {
        // Operator A: a real sign-in, the local copy synchronised, three unread notifications.
        platform.reset();
        const QJsonObject account = platform.operatorAccount();
        const QString reply = test::waitFor(
            getIt().get<QuorvelRepository>().loginRequested({{"email", account["email"]}, {"password", account["password"]}}));
        const LoginModel a = LoginModel::fromJson(QJsonDocument::fromJson(reply.toUtf8()).object());
        // The user and the token are stored separately, and both are needed before the copy is
        // made ready.
        test::waitFor(setUser(a));
        setTestToken(*a.data->accessToken);
        auto *sync = getIt().find<SyncService>();
        auto *notifications = getIt().find<NotificationsService>();
        QVERIFY(sync && notifications);
        QVERIFY(test::waitFor(sync->ensureReady()));
        test::waitFor(sync->syncParts());
        // The parts synchronisation may be followed by more work, so the case waits until no part
        // of it is running.
        QTRY_VERIFY_WITH_TIMEOUT(!sync->isSyncRunning(), 20000);
        QVERIFY(sync->status().lastSyncAt().has_value());
        const int before = notifications->unreadCount(); // the platform's recent ones
        // The ids a-1 to a-3 differ, so each counts as a notification of its own. The platform
        // brings some already, hence the comparison with the count before: with 2 there, 5 are
        // expected.
        for (int i = 1; i <= 3; ++i)
            test::waitFor(
                notifications->ingest(QJsonObject{{"id", QStringLiteral("a-%1").arg(i)}, {"title", "A"}, {"message", "m"}}));
        QCOMPARE(notifications->unreadCount(), before + 3);
        StatsPanel *panel = dashboardPanel();
        QVERIFY(panel);
        QCOMPARE(panel->unreadCell()->value(), before + 3);
        // Operator A's figures must be more than zero, or the zeros checked for operator B would
        // show nothing.
        QVERIFY(panel->partsCell()->value() > 0);
        QVERIFY(panel->syncCell()->ageText() != QStringLiteral("sem dados"));

        // Sign-out, then operator B of another company on the same home folder, before any
        // synchronisation of theirs.
        shell()->actions()->logoutAction()->trigger();
        QTRY_COMPARE(frame.nav()->currentRoute(), QStringLiteral("/LoginScreen"));
        // Operator B is stored only after the clearing has ended, or it could remove B's record
        // along with A's.
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        test::waitFor(setUser(LoginModel::fromJson(
            QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 77}, {"company_id", "8"}, {"print_ping_time", 0}}}})));
        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/HomeScreen")));
        panel = dashboardPanel();
        QVERIFY(panel);
        // Value and text are checked apart: a cell whose figure isn't known holds 0 but must draw
        // no number, since a drawn 0 would claim an empty stock.
        for (StatCell *cell : {panel->partsCell(), panel->vehiclesCell(), panel->queuedCell(), panel->unreadCell()})
            QCOMPARE(cell->value(), 0);
        // The stored copy is not B's to count until their readiness check opens it: nothing shown.
        for (StatCell *cell : {panel->partsCell(), panel->vehiclesCell()})
            QCOMPARE(cell->number()->text(), QString());
        QCOMPARE(panel->syncCell()->ageText(), QString());
        QCOMPARE(notifications->unreadCount(), 0);
        QVERIFY(notifications->items().isEmpty());
        // The sync service itself was not recreated, so its status must have been emptied by the
        // sign-out.
        const SyncStatus status = sync->status();
        QVERIFY(!status.lastSyncAt());
        QVERIFY(!status.lastError());
        QVERIFY(!status.running());
        QCOMPARE(status.fetched(), 0);
        QCOMPARE(status.total(), 0);

        // The read worker lets go of the copy before its files are destroyed. Later cases then
        // start without one.
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
    }

    // A start with a copy stored on this machine: the status bar and the dashboard show what it
    // holds before any screen opens it, and never a 0 or "no synchronisation" meanwhile.
    void aStoredCopyShowsFromTheStart()
    {
        platform.reset();
        setTestToken(platform.operatorToken());
        test::waitFor(
            setUser(LoginModel::fromJson(QJsonObject{{"status", 200}, {"data", QJsonObject{{"id", 42}, {"company_id", "7"}}}})));
        auto *sync = getIt().find<SyncService>();
        QVERIFY(sync);
        QVERIFY(test::waitFor(sync->ensureReady()));
        QTRY_VERIFY_WITH_TIMEOUT(!sync->isSyncRunning(), 30000);
        // The expected figures are read straight from the local tables, independently of the code
        // that feeds the status bar and the dashboard. Both must be above zero for a shown 0 to be
        // recognisable as wrong.
        const qint64 parts = LocalDb::instance().select("SELECT COUNT(*) FROM qv_l_stk").first().value(0).toLongLong();
        const qint64 vehicles = LocalDb::instance().select("SELECT COUNT(*) FROM qv_l_veh").first().value(0).toLongLong();
        QVERIFY(parts > 0 && vehicles > 0);
        // The next start: the copy stays on disk, closed, the operator still signed in.
        test::waitFor(sync->closeForSignOut());
        // Puts the operator's token in place again after the close, so that the shell opens as for
        // someone still signed in.
        setTestToken(platform.operatorToken());
        QVERIFY(!LocalDb::isOpen());

        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/HomeScreen")));
        StatusBar *bar = shell()->statusSlot()->findChild<StatusBar *>();
        auto *dashboard = qobject_cast<DashboardView *>(shell()->content()->currentScreen());
        QVERIFY(bar && dashboard);
        StatsPanel *panel = dashboard->statsPanel();
        // The successive states of the five texts, in order and without repeats, so that a wrong
        // one shown only briefly is still found at the end.
        QStringList seen;
        auto look = [&] {
            const QString now = QStringLiteral("%1 | %2 | %3 | %4 | %5")
                                    .arg(bar->partsChip()->text(), bar->vehiclesChip()->text(), bar->syncChip()->text(),
                                         panel->partsCell()->number()->text(), panel->syncCell()->ageText());
            if (seen.isEmpty() || seen.last() != now)
                seen << now;
        };
        // The first look comes right after the shell was built, before the event loop has turned.
        look();
        QTimer turn;
        // An interval of 0 fires on each turn of the event loop. The retried checks below spin
        // that loop, so the texts are sampled all through the wait.
        turn.setInterval(0);
        connect(&turn, &QTimer::timeout, &turn, look);
        turn.start();
        const QString partsText = QStringLiteral("%1 peças").arg(parts);
        QTRY_VERIFY_WITH_TIMEOUT(bar->partsChip()->text() == partsText, 30000);
        QTRY_COMPARE(bar->vehiclesChip()->text(), QStringLiteral("%1 viaturas").arg(vehicles));
        QTRY_COMPARE(bar->syncChip()->text(), QStringLiteral("Sync agora"));
        // The dashboard shortens large counts, so the expected text goes through the same
        // formatting function.
        QTRY_COMPARE(panel->partsCell()->number()->text(), dashboard::bigCount(parts));
        QTRY_COMPARE(panel->vehiclesCell()->number()->text(), dashboard::bigCount(vehicles));
        QTRY_COMPARE(panel->syncCell()->ageText(), QStringLiteral("agora mesmo"));
        // Stopped before the list is read, so that it can't grow during the loop.
        turn.stop();
        // The dashboard's numbers count up from 0 once known; before that nothing is drawn.
        bool counting = false;
        for (const QString &line : std::as_const(seen)) {
            // split() keeps empty parts, so the positions hold even when a text is blank: 0 to 2
            // are the parts, vehicles and sync chips, 3 the dashboard's parts number and 4 its
            // sync age.
            const QStringList f = line.split(QStringLiteral(" | "));
            // Only the status bar is forbidden a 0 here. The dashboard's number in f[3] may pass
            // through 0 while it counts up.
            QVERIFY2(f[0] != u"0 peças" && f[1] != u"0 viaturas", qPrintable(seen.join('\n')));
            QVERIFY2(f[2] != u"Sem sincronização" && f[4] != u"sem dados", qPrintable(seen.join('\n')));
            counting = counting || !f[3].isEmpty();
            QVERIFY2(counting || f[3].isEmpty(), qPrintable(seen.join('\n')));
        }
        // Nothing opened a screen of the copy.
        QCOMPARE(ctrl()->tab(), QvTab::home);
        // A synchronisation may still be using the copy; it has to end before the reader is reset
        // and the files are destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!sync->isSyncRunning(), 30000);
        ReadWorker::reset();
        test::waitFor(LocalDb::destroy());
        setTestToken(QString()); // signed out again, as the cases after it start
    }

    void logoutWhileAFetchIsInFlight()
    {
        platform.reset();
        setTestToken(platform.operatorToken());
        platform.queueLabel(QStringLiteral("pdf"), QJsonObject{{QStringLiteral("emit"), false}});
        // The platform keeps this reply back until release(), which makes the overlap with the
        // sign-out certain instead of a matter of timing.
        platform.holdNext(QStringLiteral("/api/v1/label/queue-list"));
        QPointer<HomeController> home = Controllers::instance().find<HomeController>();
        shell()->toolbar()->refreshIcon()->click();
        // The sign-out must begin only once the request has reached the platform, or there would
        // be no fetch in flight.
        QTRY_COMPARE(platform.requests(QStringLiteral("/api/v1/label/queue-list")).size(), 1);
        // Called directly and awaited, so the sign-out has to complete although the reply is still
        // held.
        test::waitFor(AppShell::logout());
        QTRY_VERIFY(!home);
        // The late reply reaches nothing: no controller, no crash, nothing queued anywhere.
        QCOMPARE(platform.release(QStringLiteral("/api/v1/label/queue-list")), 1);
        // Gives the late reply time to arrive and do harm; the checks after it would otherwise run
        // before it was delivered.
        QTest::qWait(300);
        QVERIFY(!Controllers::instance().isRegistered<HomeController>());
        QCOMPARE(frame.nav()->currentRoute(), QStringLiteral("/LoginScreen"));
    }
};

// Creates the QApplication the widgets need and runs the slots. The class with Q_OBJECT is defined
// in a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TstAppShell)
#include "tst_app_shell.moc"
