// The main window's input while the print queue works on its own, against the sample platform
// and a private cupsd: automatic printing prints labels as they arrive while the operator types
// into the search of Peças or Viaturas; every character arrives, the tab keys and the sign-out
// answer at once, the "Fila" entry shows the work and no loader veil falls over the screen.
// What the operator starts by hand on the queue screen (refresh, print) still holds the window
// behind the veil, and the window's keys answer under it.
#include "data/network/endpoints.h"
#include "data/repository/quorvel_repository.h"
#include "data/sync/sync_service.h"
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "printing/print_journal.h"
#include "support/capture_listener.h"
#include "support/test_cupsd.h"
#include "ui/design/qv_buttons.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/loader_overlay.h"
#include "ui/root/frame_notices.h"
#include "ui/screens/parts/parts_view.h"
#include "ui/screens/queue/home_queue_view.h"
#include "ui/screens/queue/label_card.h"
#include "ui/screens/vehicles/vehicles_view.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell/shell_screens.h"
#include "ui/shell/shell_sidebar.h"
#include "ui/shell_frame_fixture.h"
#include "utils/console.h"
#include "utils/preference_keys.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace qv;

namespace {

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

const QString kStatus = QStringLiteral("/api/v1/label/update-status");
const QString kQueueList = QStringLiteral("/api/v1/label/queue-list");

// Counts the loader veils put over the navigator.
class VeilCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded)
            if (qobject_cast<LoaderVeil *>(static_cast<QChildEvent *>(event)->child()))
                ++count;
        return QObject::eventFilter(watched, event);
    }
};

// Types one character of its text through the window each time the queue's work moves on (a
// label starts printing, a request goes out or comes back), as an operator typing meanwhile.
class Typist : public QObject
{
public:
    QPointer<QWindow> window;
    QPointer<HomeController> home;
    QString text;
    QString typed;
    int duringRun = 0;

    void next()
    {
        QTimer::singleShot(0, this, [this] { typeOne(); });
    }
    void typeOne()
    {
        if (!window || typed.size() >= text.size())
            return;
        const QChar c = text.at(typed.size());
        if (home && home->isPrinting())
            ++duringRun;
        typed += c;
        QTest::keyClick(window.data(), c.toLatin1());
    }
};

} // namespace

class TstBackgroundWorkInput : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    test::TestCupsd cupsd;
    test::CaptureListener spool;

    AppShell *shell() const { return qobject_cast<AppShell *>(frame.nav()->currentView()); }
    AppShellController *tabs() const { return Controllers::instance().find<AppShellController>(); }
    HomeController *home() const { return Controllers::instance().find<HomeController>(); }
    QWidget *screen() const { return shell() ? shell()->content()->currentScreen() : nullptr; }
    HomeQueueView *queueView() const { return qobject_cast<HomeQueueView *>(screen()); }
    QWindow *window() const { return frame.host->windowHandle(); }
    // The busy mark of the "Fila" entry.
    QWidget *busyMark() const
    {
        ShellNavItem *entry = shell() && shell()->sidebar() ? shell()->sidebar()->entry(QvTab::queue) : nullptr;
        return entry ? entry->findChild<QWidget *>(QStringLiteral("qv_nav_busy")) : nullptr;
    }
    bool signedOut() const { return frame.nav()->currentView() && frame.nav()->currentView()->objectName() == u"qv_login"_qs; }

    // The main window of the signed-in operator, active, with its queue started.
    void openMainWindow(bool autoPrint)
    {
        Preferences::current()->setValue(prefs::autoPrintEnabled.name(),
                                         autoPrint ? QStringLiteral("true") : QStringLiteral("false"));
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/HomeScreen")));
        frame.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.host.get()));
        QTRY_VERIFY(home() && home()->isActivated());
        QTRY_COMPARE(platform.registerCalls().size(), 1);
        QTRY_VERIFY(home()->pollIntervalMs().has_value());
        QTRY_VERIFY(!home()->loading());
    }

    // A shortcut typed into the window; answers whether it switched to tab at once.
    bool tabKey(Qt::Key key, QvTab tab)
    {
        QTest::keyClick(window(), key, Qt::ControlModifier);
        return tabs()->tab() == tab;
    }

    // The status report of a label in flight while a run prints: the moment the window was
    // veiled before.
    void waitForAReportInFlight(const char *what)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(home() && home()->isPrinting() && home()->loading(), what, 60000);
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
        // The real search screens, over the local copy.
        ShellScreens::setBuilder(QvTab::parts, [] { return static_cast<QWidget *>(new PartsView); });
        ShellScreens::setBuilder(QvTab::vehicles, [] { return static_cast<QWidget *>(new VehiclesView); });
    }

    void init()
    {
        test::bootSignedIn(frame, platform, QSize(1400, 900));
        // The seeded labels are not these tests'.
        test::waitFor(
            getIt().get<QuorvelRepository>().apiCall(QStringLiteral("/label/queue-clear"), Endpoints::getCommonParam()));
        platform.clearRequests();
        Preferences *prefs = Preferences::current();
        prefs->setValue(prefs::printerName.name(), QStringLiteral("Office"));
        prefs->remove(prefs::zebraHost.name());
        prefs->setValue(prefs::autoPrintInterval.name(), QStringLiteral("1"));
        // A label an earlier case signed out from mid-print is journalled, and its report would
        // go out beside this case's own requests (taking the slow answer meant for them).
        prefs->remove(prefs::printReportOutbox.name());
        PrintJournal::waitForWrites();
        QFile::remove(PrintJournal::path());
        PrintJournal::reload();
        // The local copy the search screens read.
        auto *sync = getIt().find<SyncService>();
        QVERIFY(sync);
        QVERIFY(test::waitFor(sync->ensureReady()));
        QTRY_VERIFY_WITH_TIMEOUT(!sync->isSyncRunning(), 60000);
    }

    void cleanup()
    {
        platform.clearRules();
        for (QvDialog *d : frame.dialogs())
            d->done(-1);
        FrameNotices::instance().cancelAllFloatingNotices();
        FrameNotices::instance().clearSnackBars(nullptr);
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        if (auto *sync = getIt().find<SyncService>())
            QTRY_VERIFY_WITH_TIMEOUT(!sync->isSyncRunning(), 60000);
        frame.teardown();
    }

    // Automatic printing on, labels arriving with slow status reports, the operator on Peças
    // (Viaturas): typed through the window into its search while labels print, every character
    // arrives; the "Fila" entry shows the work, no veil is put up. During a later run the tab
    // keys switch at once, and the sign-out key signs out.
    void typingAndKeysWhileLabelsPrint_data()
    {
        QTest::addColumn<int>("tabIndex");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("otherTabIndex");
        QTest::addColumn<int>("otherKey");
        QTest::newRow("Peças") << int(QvTab::parts) << int(Qt::Key_4) << u"qv_parts_search"_qs << int(QvTab::vehicles)
                               << int(Qt::Key_5);
        QTest::newRow("Viaturas") << int(QvTab::vehicles) << int(Qt::Key_5) << u"qv_vehicles_search"_qs << int(QvTab::parts)
                                  << int(Qt::Key_4);
    }
    void typingAndKeysWhileLabelsPrint()
    {
        QFETCH(int, tabIndex);
        QFETCH(int, key);
        QFETCH(QString, field);
        QFETCH(int, otherTabIndex);
        QFETCH(int, otherKey);
        const QvTab tab = QvTab(tabIndex);
        const QvTab otherTab = QvTab(otherTabIndex);
        openMainWindow(true);
        if (QTest::currentTestFailed())
            return;
        VeilCounter veils;
        frame.nav()->installEventFilter(&veils);

        QVERIFY(tabKey(Qt::Key(key), tab));
        QPointer<QLineEdit> search = screen()->findChild<QLineEdit *>(field);
        QTRY_VERIFY_WITH_TIMEOUT(search && search->isVisible(), 60000);
        QTest::mouseClick(search, Qt::LeftButton);
        QTRY_VERIFY(search->hasFocus());
        QPointer<QWidget> mark = busyMark();
        QVERIFY(mark);
        QVERIFY(!mark->isVisible());

        Typist typist;
        typist.window = window();
        typist.home = home();
        typist.text = u"filtro de oleo 1234 abcdefghij"_qs;
        connect(home(), &HomeController::printProgressChanged, &typist, &Typist::next);
        connect(home(), &HomeController::loadingChanged, &typist, &Typist::next);

        const int labels = 8;
        const int jobs = int(spool.jobs().size());
        platform.delayNext(kStatus, 300, QString(), labels);
        for (int i = 0; i < labels; ++i)
            platform.queueLabel(QStringLiteral("pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(mark && mark->isVisible(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(int(spool.jobs().size()), jobs + labels, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(home()->queue().isEmpty() && !home()->isPrinting(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!home()->backgroundBusy(), 30000);
        QTRY_VERIFY(mark && !mark->isVisible());
        QVERIFY2(typist.duringRun >= 5, qPrintable(QString::number(typist.duringRun)));
        // The rest of the text, with nothing printing.
        while (typist.typed.size() < typist.text.size())
            typist.typeOne();
        QVERIFY(search);
        QCOMPARE(search->text(), typist.text);
        QVERIFY(search->hasFocus());
        QCOMPARE(veils.count, 0);
        disconnect(home(), nullptr, &typist, nullptr);

        // A second batch: while a report travels, the tab keys switch at once.
        platform.delayNext(kStatus, 600, QString(), labels);
        for (int i = 0; i < labels; ++i)
            platform.queueLabel(QStringLiteral("pdf"));
        waitForAReportInFlight("a report of the second batch");
        QVERIFY(mark && mark->isVisible());
        QVERIFY2(tabKey(Qt::Key(otherKey), otherTab), "the other search tab");
        QVERIFY2(tabKey(Qt::Key_1, QvTab::home), "the dashboard");
        QVERIFY2(tabKey(Qt::Key(key), tab), "back to the search tab");
        waitForAReportInFlight("another report of the second batch");
        QVERIFY2(tabKey(Qt::Key_2, QvTab::queue), "the queue");
        QVERIFY(queueView());
        QVERIFY(!LoaderOverlay::instance().isShown());
        // And the sign-out key signs out during the run.
        waitForAReportInFlight("a report before the sign-out");
        QTest::keyClick(window(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(signedOut(), 30000);
        QVERIFY(!LoaderOverlay::instance().isShown());
        QCOMPARE(veils.count, 0);
        frame.nav()->removeEventFilter(&veils);
    }

    // On the queue screen the refresh button and the print button hold the window behind the
    // veil while their requests travel (the "Fila" entry shows nothing: the operator asked for
    // it); under the veil the tab keys answer. A sign-out under the veil takes it away.
    void byHandWorkKeepsTheVeil()
    {
        openMainWindow(false);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabKey(Qt::Key_2, QvTab::queue));
        QVERIFY(queueView());
        QPointer<QWidget> mark = busyMark();
        QVERIFY(mark);

        // Refresh: the veil while the reply is slow, the tab keys answer under it.
        platform.queueLabel(QStringLiteral("pdf"), QJsonObject{{"emit", false}});
        platform.delayNext(kQueueList, 1500);
        queueView()->refreshButton()->trigger();
        QTRY_VERIFY(LoaderOverlay::instance().isShown());
        QVERIFY(!mark->isVisible());
        QVERIFY(tabKey(Qt::Key_7, QvTab::history));
        QVERIFY(tabKey(Qt::Key_2, QvTab::queue));
        QTRY_VERIFY_WITH_TIMEOUT(!LoaderOverlay::instance().isShown(), 30000);
        QTRY_COMPARE(queueView()->cards().size(), 1);

        // Print: the veil while its status report is slow.
        const int jobs = int(spool.jobs().size());
        platform.delayNext(kStatus, 3000);
        QTest::mouseClick(queueView()->cards()[0]->printButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(LoaderOverlay::instance().isShown(), 30000);
        QVERIFY(home()->isPrinting());
        QVERIFY(!mark->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(int(spool.jobs().size()), jobs + 1, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!home()->isPrinting(), 30000);
        QTRY_VERIFY(!LoaderOverlay::instance().isShown());
        QTRY_VERIFY(home()->queue().isEmpty());

        // A sign-out under the veil of a refresh: the login screen is not veiled.
        platform.delayNext(kQueueList, 5000);
        queueView()->refreshButton()->trigger();
        QTRY_VERIFY(LoaderOverlay::instance().isShown());
        QTest::keyClick(window(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(signedOut(), 30000);
        QVERIFY(!LoaderOverlay::instance().isShown());
    }
};

QTEST_MAIN(TstBackgroundWorkInput)
#include "tst_background_work_input.moc"
