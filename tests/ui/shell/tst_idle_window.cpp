// An idle main window, signed in on the real frame against the sample platform: after a run of
// notices, snack bars and notifications that come and go while the tabs change, nothing of
// theirs is left in the window and no animation is left running; the logos run only while the
// window is on screen.
#include "support/sample_platform.h"
#include "ui/design/ai_logo.h"
#include "ui/shell/app_shell.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell_frame_fixture.h"
#include "utils/app_constants.h"
#include "utils/ui_notices.h"

#include <QAbstractAnimation>
#include <QJsonObject>
#include <QTest>

using namespace qv;

namespace {

// The animations running in the window, each as "class of its owner's class".
QStringList runningAnimations(QWidget *window)
{
    QStringList out;
    for (QAbstractAnimation *a : window->findChildren<QAbstractAnimation *>())
        if (a->state() == QAbstractAnimation::Running)
            out << QStringLiteral("%1 of %2")
                       .arg(QString::fromLatin1(a->metaObject()->className()),
                            QString::fromLatin1(a->parent()->metaObject()->className()));
    return out;
}

int notices(QWidget *window)
{
    return int(window->findChildren<QWidget *>(u"qv_floating_notice"_qs).size()
               + window->findChildren<QWidget *>(u"qv_snack_bar"_qs).size());
}

} // namespace

class TstIdleWindow : public QObject
{
    Q_OBJECT

    test::Frame frame;
    SamplePlatform platform;

    AppShell *shell() const { return qobject_cast<AppShell *>(frame.nav()->currentView()); }
    AppShellController *ctrl() const { return Controllers::instance().find<AppShellController>(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(test::startPlatformForShell(platform), qPrintable(platform.errorString())); }

    void init()
    {
        test::bootSignedIn(frame, platform, QSize(1280, 800));
        AppShell::install();
        QVERIFY(frame.nav()->offAllNamed(u"/HomeScreen"_qs));
        QTRY_VERIFY(shell() && shell()->isVisible());
    }

    void cleanup()
    {
        QTRY_VERIFY(!AppShell::isClearingStoredSignIn());
        frame.teardown();
    }

    void noticesLeaveNothingRunning()
    {
        UiNotices *ui = UiNotices::current();
        QVERIFY(ui);
        for (int i = 0; i < 24; ++i) {
            FloatingNotice notice;
            notice.message = u"Etiqueta %1 impressa"_qs.arg(i);
            notice.durationMs = 30 + 7 * (i % 5);
            notice.atBottom = i % 2 == 0;
            ui->showFloatingNotice(notice);
            SnackBarNotice bar;
            bar.message = u"A impressora não respondeu (%1)"_qs.arg(i);
            bar.durationMs = 20 + 9 * (i % 4);
            ui->showSnackBar(shell(), bar);
            if (i % 6 == 0) {
                AppConstants::showSnackBar(u"Falhou; tentar de novo?"_qs, shell(), [] {});
                platform.sendNotification(QJsonObject{{"title", u"Aviso %1"_qs.arg(i)}, {"message", u"Nova peça"_qs}});
            }
            ctrl()->select(kAllTabs[i % kAllTabs.size()]);
            QCoreApplication::processEvents();
        }
        ctrl()->select(QvTab::history); // an empty history: the animated logo
        ui->clearSnackBars(nullptr);    // the retry snack bars stay until dismissed
        QTRY_COMPARE(notices(frame.host.get()), 0);
        QTRY_COMPARE(runningAnimations(frame.host.get()), QStringList());
        const QList<AiLogo *> logos = frame.host->findChildren<AiLogo *>();
        QVERIFY(logos.size() >= 2); // the toolbar's and the empty history's
        for (AiLogo *logo : logos)
            QCOMPARE(logo->isAnimating(), logo->isVisible());
    }

    void logosRunOnlyWhileTheWindowIsOnScreen()
    {
        ctrl()->select(QvTab::history);
        QTRY_VERIFY(frame.host->findChildren<AiLogo *>().size() >= 2);
        QTRY_COMPARE(runningAnimations(frame.host.get()), QStringList());
        const QList<AiLogo *> logos = frame.host->findChildren<AiLogo *>();
        for (AiLogo *logo : logos)
            QTRY_VERIFY(logo->isAnimating());
        frame.host->showMinimized();
        for (AiLogo *logo : logos)
            QTRY_VERIFY(!logo->isAnimating());
        frame.host->showNormal();
        for (AiLogo *logo : logos)
            QTRY_VERIFY(logo->isAnimating());
    }
};

QTEST_MAIN(TstIdleWindow)
#include "tst_idle_window.moc"
