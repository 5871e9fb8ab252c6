#include "di/base_controller.h"
#include "ui/frame_fixture.h"
#include "ui/loader_overlay.h"
#include "utils/console.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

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
