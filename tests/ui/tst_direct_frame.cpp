// Frames sent straight to the window on a real X server (a private Xvfb): what reaches the
// screen, and when the ordinary repaint is used instead.
#include "support/paint_count.h"
#include "support/pictures.h"
#include "support/x_server.h"
#include "ui/design/ai_logo.h"
#include "ui/design/qv_direct_frame.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTest>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

using namespace qv;
using test::alike;
using test::PaintCount;
using test::Plain;

namespace {

// What the X server holds in the window at rect (window pixels), as the server has it now.
QImage onServer(QWidget &window, const QRect &rect)
{
    xcb_connection_t *c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, xcb_window_t(window.winId()), std::int16_t(rect.x()), std::int16_t(rect.y()),
                      std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u),
        nullptr);
    if (!reply)
        return {};
    QImage image(xcb_get_image_data(reply), rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32);
    QImage copy = image.copy();
    std::free(reply);
    return copy;
}

// The logo at t over a plain colour, as it should stand on screen.
QImage expected(const AiLogo &logo, double t, QColor under)
{
    QImage image(logo.size(), QImage::Format_RGB32);
    image.fill(under);
    QPainter(&image).drawImage(0, 0, logo.renderAt(t));
    return image;
}

} // namespace

class TstDirectFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != u"xcb"_qs)
            QSKIP("no X server for this test");
        QVERIFY(QvDirectFrame::available());
    }

    // A logo standing in full over its panel: after the first frame (a repaint, which takes the
    // picture beneath), frames go to the window with no repaint pass of anything, and the
    // server holds exactly what was sent, the logo over the panel. A large logo (frames
    // rendered ahead) and a small one (drawn in place) alike.
    void framesGoStraightToTheWindow_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("variant");
        QTest::newRow("72 px, rendered ahead") << 72 << int(AiLogoVariant::alloyWheel);
        QTest::newRow("26 px, drawn in place") << 26 << int(AiLogoVariant::alloyWheel);
    }
    void framesGoStraightToTheWindow()
    {
        QFETCH(int, size);
        QFETCH(int, variant);
        Plain window(Qt::darkBlue);
        auto *panel = new Plain(Qt::darkGreen, &window);
        panel->setGeometry(20, 20, 160, 160);
        auto *logo = new AiLogo(size, AiLogoVariant(variant), panel);
        logo->move(40, 40);
        window.resize(200, 200);
        PaintCount frames(logo);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(logo->framesSentDirectly() >= 1);
        const int painted = frames.count, under = panel->paints, below = window.paints;
        QVERIFY(painted >= 1);
        QTRY_VERIFY(logo->framesSentDirectly() >= 8);
        QCOMPARE(frames.count, painted);
        QCOMPARE(panel->paints, under);
        QCOMPARE(window.paints, below);

        const QRect at(logo->mapTo(&window, QPoint(0, 0)), logo->size());
        const QImage shown = onServer(window, at);
        QCOMPARE(shown, logo->lastFrameSent().convertToFormat(QImage::Format_RGB32));
        QVERIFY(alike(shown, expected(*logo, logo->lastFrameSentAt(), Qt::darkGreen)));
        // The logo moves on screen.
        const int sent = logo->framesSentDirectly();
        QTRY_VERIFY(logo->framesSentDirectly() > sent && onServer(window, at) != shown);
    }

    // Two logos in one window, as the toolbar's and an empty screen's: the frames of a tick
    // leave together, and each lands at its own place, as sent.
    void logosOfOneTickLandApart()
    {
        Plain window(Qt::darkBlue);
        auto *large = new AiLogo(72, AiLogoVariant::alloyWheel, &window);
        auto *small = new AiLogo(26, AiLogoVariant::alloyWheel, &window);
        large->move(100, 60);
        small->move(10, 10);
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(large->framesSentDirectly() >= 8 && small->framesSentDirectly() >= 4);
        for (AiLogo *logo : {large, small}) {
            const QImage shown = onServer(window, QRect(logo->pos(), logo->size()));
            QCOMPARE(shown, logo->lastFrameSent().convertToFormat(QImage::Format_RGB32));
            QVERIFY(alike(shown, expected(*logo, logo->lastFrameSentAt(), Qt::darkBlue)));
        }
    }

    // Where the picture would not be the whole truth, the logo is repainted the ordinary way,
    // and what lies over it stays on screen; once that is gone, frames go straight again.
    void otherwiseRepainted_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("a widget over a corner") << "covered";
        QTest::newRow("partly outside its parent") << "clipped";
        QTest::newRow("a graphics effect on the way up") << "effect";
    }
    void otherwiseRepainted()
    {
        QFETCH(QString, why);
        Plain window(Qt::darkBlue);
        auto *panel = new Plain(Qt::darkGreen, &window);
        panel->setGeometry(20, 20, 160, 160);
        auto *logo = new AiLogo(72, AiLogoVariant::alloyWheel, panel);
        logo->move(40, 40);
        auto *cover = new Plain(Qt::red, &window);
        cover->setGeometry(50, 50, 20, 20);
        cover->setVisible(why == u"covered"_qs);
        if (why == u"clipped"_qs)
            logo->move(120, 40); // 32 px of it past the panel's edge
        if (why == u"effect"_qs)
            panel->setGraphicsEffect(new QGraphicsOpacityEffect(panel));
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PaintCount frames(logo);
        QTRY_VERIFY(frames.count >= 6);
        QCOMPARE(logo->framesSentDirectly(), 0);
        if (why == u"covered"_qs)
            QCOMPARE(onServer(window, QRect(55, 55, 1, 1)).pixel(0, 0), QColor(Qt::red).rgb());

        cover->hide();
        logo->move(40, 40);
        panel->setGraphicsEffect(nullptr);
        QTRY_VERIFY(logo->framesSentDirectly() >= 3);
        QCOMPARE(onServer(window, QRect(logo->mapTo(&window, QPoint(1, 1)), QSize(1, 1))).pixel(0, 0),
                 QColor(Qt::darkGreen).rgb());
    }
};

// The application runs on the test's own X server; without Xvfb the cases say so and skip.
int main(int argc, char **argv)
{
    test::XServer server;
    if (server.start())
        server.use();
    else
        std::fprintf(stderr, "%s: running without an X server\n", qPrintable(server.errorString()));
    QApplication app(argc, argv);
    TstDirectFrame tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_direct_frame.moc"
