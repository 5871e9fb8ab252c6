#include "di/base_controller.h"
#include "ui/frame_fixture.h"
#include "ui/loader_overlay.h"
#include "utils/console.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

using namespace qv;

namespace {
QStringList g_lines;
void sink(const QString &line) { g_lines << line; }

QList<LoaderVeil *> shownVeils()
{
    QList<LoaderVeil *> shown;
    if (Navigator *nav = Navigator::root())
        for (LoaderVeil *veil : nav->findChildren<LoaderVeil *>())
            if (veil->isVisible())
                shown << veil;
    return shown;
}

// Types text through the window, as typed on the keyboard.
void typeInto(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}
} // namespace

class TstLoaderOverlay : public QObject
{
    Q_OBJECT
    test::Frame frame;

private Q_SLOTS:
    void init()
    {
        frame.boot(false);
        frame.mount(QSize(1000, 700));
    }
    void cleanup() { frame.teardown(); }

    void shownTwiceHiddenOnce()
    {
        showLoader();
        showLoader();
        QCOMPARE(shownVeils().size(), 1);
        QVERIFY(LoaderOverlay::instance().isShown());
        hideLoader();
        QVERIFY(!LoaderOverlay::instance().isShown());
        QVERIFY(shownVeils().isEmpty());
        // Hiding with nothing shown does nothing and fails nowhere.
        hideLoader();
        QVERIFY(shownVeils().isEmpty());
    }

    void hideLoadingDialogHidesAndResetsPlaceholder()
    {
        BaseController controller;
        showLoader();
        controller.hideLoadingDialog();
        QVERIFY(shownVeils().isEmpty());
        QCOMPARE(controller.placeholderStatus(), 0);
        QVERIFY(!controller.loading());
        QVERIFY(controller.callbacks().isEmpty());
    }

    void veilTakesClicksAndStaysOverNewRoutes()
    {
        auto *below = new QPushButton(u"below"_qs, frame.nav()->currentView());
        below->setGeometry(100, 100, 200, 60);
        below->show();
        QSignalSpy clicked(below, &QPushButton::clicked);
        showLoader();
        const QPoint centre = below->mapTo(frame.host.get(), below->rect().center());
        QTest::mouseClick(frame.host->windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::keyClick(frame.host->windowHandle(), Qt::Key_Space);
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(shownVeils().size(), 1); // clicking does not dismiss it

        // Replacing the routes keeps the veil above the new route.
        QVERIFY(frame.nav()->offAllNamed(u"/HomeScreen"_qs));
        QCOMPARE(shownVeils().size(), 1);
        QWidget *top = frame.host->childAt(frame.host->rect().center());
        QVERIFY(top);
        QVERIFY(top == shownVeils().first() || shownVeils().first()->isAncestorOf(top));
        hideLoader();
        QVERIFY(shownVeils().isEmpty());
    }

    // Under the veil nothing typed reaches the field that holds the focus, Tab moves nothing,
    // and the focus stays put: so the window's shortcuts (bound to the view below, as the main
    // window's are) answer at once. A dialog opened above the veil gets its keys.
    void keysUnderTheVeil()
    {
        frame.host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame.host.get()));
        QWidget *view = frame.nav()->currentView();
        QVERIFY(view);
        auto *field = new QLineEdit(view);
        field->setGeometry(100, 100, 200, 30);
        field->show();
        auto *other = new QLineEdit(view);
        other->setGeometry(100, 200, 200, 30);
        other->show();
        auto *signOut = new QAction(view);
        signOut->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
        signOut->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        view->addAction(signOut);
        QSignalSpy triggered(signOut, &QAction::triggered);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QWindow *window = frame.host->windowHandle();

        showLoader();
        QCOMPARE(shownVeils().size(), 1);
        QVERIFY(field->hasFocus());
        typeInto(window, u"abc"_qs);
        QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClicks(field, u"def"_qs); // sent to the field itself
        QCOMPARE(field->text(), QString());
        QVERIFY(field->hasFocus());
        QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(triggered.count(), 1);

        auto *dialog = new QvDialog(u"Above"_qs);
        dialog->addMessage(u"The veil lies below."_qs);
        dialog->addAction(u"OK"_qs);
        dialog->setBarrierDismissible(true);
        QSignalSpy finished(dialog, &QvDialog::finished);
        dialog->open(view);
        QTRY_VERIFY(dialog->isAncestorOf(QApplication::focusWidget()) || dialog->hasFocus());
        QTest::keyClick(window, Qt::Key_Escape);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(shownVeils().size(), 1);

        hideLoader();
        QVERIFY(shownVeils().isEmpty());
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        typeInto(window, u"ghi"_qs);
        QCOMPARE(field->text(), u"ghi"_qs);
        QCOMPARE(other->text(), QString());
    }

    void withoutNavigatorTheFailureOnlyReachesTheConsole()
    {
        frame.teardown();
        g_lines.clear();
        setConsoleSink(sink);
        showLoader(); // no root view mounted: nothing is shown, nothing is thrown here
        setConsoleSink(nullptr);
        QVERIFY(!LoaderOverlay::instance().isShown());
        QCOMPARE(g_lines.size(), 2);
        QVERIFY(g_lines[0].contains(u"Caught an exception while trying to insert Overlay\n"_qs));
        QVERIFY(g_lines[1].contains(u"Caught an exception while trying to show a Loader\n"_qs));
        frame.boot(false);
        frame.mount(QSize(1000, 700));
    }
};

QTEST_MAIN(TstLoaderOverlay)
#include "tst_loader_overlay.moc"
