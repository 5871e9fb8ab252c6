// The sign-out key during an automatic print run, in the main window against the sample
// platform and a private cupsd: the run stops first (no label goes to a printer after the key,
// even while the keychain is slow to forget the token), then the token goes; the login screen
// shows no error bar.
#include "data/network/endpoints.h"
#include "data/repository/quorvel_repository.h"
#include "platform/preferences.h"
#include "printing/home_controller.h"
#include "printing/label_report_outbox.h"
#include "printing/print_journal.h"
#include "printing/print_run.h"
#include "support/capture_listener.h"
#include "support/test_cupsd.h"
#include "ui/dialogs/qv_dialog.h"
#include "ui/root/frame_notices.h"
#include "ui/shell/app_shell.h"
#include "ui/shell_frame_fixture.h"
#include "utils/completion.h"
#include "utils/console.h"
#include "utils/preference_keys.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QWindow>

using namespace qv;

namespace {

QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

const QString kStatus = QStringLiteral("/api/v1/label/update-status");

// The labels handed to a printer so far: each is dispatched once, right before its send.
int dispatched() { return int(g_lines.filter(QStringLiteral(" step=dispatch id=")).size()); }

} // namespace

class TstSignOutPrintRun : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;
    test::TestCupsd cupsd;
    test::CaptureListener spool;

    HomeController *home() const { return Controllers::instance().find<HomeController>(); }
    QWindow *window() const { return frame.host->windowHandle(); }
    bool signedOut() const { return frame.nav()->currentView() && frame.nav()->currentView()->objectName() == u"qv_login"_qs; }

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
        test::bootSignedIn(frame, platform, QSize(1400, 900));
        // The seeded labels are not this test's.
        test::waitFor(
            getIt().get<QuorvelRepository>().apiCall(QStringLiteral("/label/queue-clear"), Endpoints::getCommonParam()));
        platform.clearRequests();
        Preferences *prefs = Preferences::current();
        prefs->setValue(prefs::printerName.name(), QStringLiteral("Office"));
        prefs->remove(prefs::zebraHost.name());
        prefs->setValue(prefs::autoPrintEnabled.name(), QStringLiteral("true"));
        prefs->setValue(prefs::autoPrintInterval.name(), QStringLiteral("1"));
        prefs->remove(prefs::printReportOutbox.name());
        PrintJournal::waitForWrites();
        QFile::remove(PrintJournal::path());
        PrintJournal::reload();
        g_lines.clear();
    }

    void cleanup()
    {
        platform.clearRules();
        platform.release();
        if (frame.plugins.secure && frame.plugins.secure->holdRemoves)
            frame.plugins.secure->holdRemoves->complete();
        for (QvDialog *d : frame.dialogs())
            d->done(-1);
        FrameNotices::instance().cancelAllFloatingNotices();
        FrameNotices::instance().clearSnackBars(nullptr);
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        frame.teardown();
    }

    // Labels print one after the other, each status report held by the platform; the sign-out
    // key comes while a run waits for one, with the keychain slow to remove the token.
    void signOutStopsTheRunFirst()
    {
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(QStringLiteral("/HomeScreen")));
        frame.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.host.get()));
        QTRY_VERIFY(home() && home()->isActivated());
        QTRY_VERIFY(home()->autoPrintIntervalMs().has_value());

        const int labels = 6;
        platform.holdNext(kStatus, QString(), labels);
        for (int i = 0; i < labels; ++i)
            platform.queueLabel(QStringLiteral("pdf"));
        // The first report is held: the run prints the next label and waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(platform.requests(kStatus).size() >= 1 && dispatched() >= 2, 60000);

        auto gate = std::make_shared<Completion>();
        frame.plugins.secure->holdRemoves = gate;
        QPointer<HomeController> controller(home());
        QPointer<PrintRun> run(controller->findChild<PrintRun *>());
        const int removesBefore = frame.plugins.secure->removes;
        const int atKey = dispatched();
        QTest::keyClick(window(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        // The queue stops before the token is gone.
        QTRY_VERIFY_WITH_TIMEOUT(!controller && !run, 10000);
        QVERIFY(frame.plugins.secure->removes > removesBefore);
        QVERIFY(!gate->isDone());
        platform.release(kStatus);
        // The labels that printed are reported, now or at the account's next sign-in.
        const auto accounted = [this] {
            QSet<qint64> ids;
            for (const QJsonValue &v : platform.control("GET", "/queue").toObject()["printed"].toArray())
                ids.insert(v.toInteger());
            for (qint64 id : LabelReportOutbox::ids() + PrintJournal::ids())
                ids.insert(id);
            return int(ids.size());
        };
        QTRY_COMPARE_WITH_TIMEOUT(accounted(), atKey, 30000);
        QCOMPARE(PrintJournal::sendsInProgress(), 0);
        QCOMPARE(dispatched(), atKey);

        gate->complete();
        QTRY_VERIFY_WITH_TIMEOUT(signedOut(), 30000);
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        QCOMPARE(dispatched(), atKey);
        QCOMPARE(accounted(), atKey);
        // Nothing of the run shows on the login screen.
        QVERIFY(!FrameNotices::instance().isFloatingNoticeShown());
    }
};

QTEST_MAIN(TstSignOutPrintRun)
#include "tst_sign_out_print_run.moc"
