#include "di/get_it.h"
#include "support/hand_clock.h"
#include "support/paint_count.h"
#include "support/pictures.h"
#include "ui/design/ai_logo.h"
#include "ui/design/ai_logo_frames.h"
#include "ui/design/qv_loop_clock.h"
#include "utils/work_pools.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QThreadPool>
#include <QWindow>

#include <cmath>

using namespace qv;

namespace {

// The variant's drawing alone (no logo image) on a transparent square.
QImage drawing(AiLogoVariant variant, double t, double size = 112)
{
    const int side = int(size);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintAiLogoVariant(p, variant, t, size);
    return image;
}

using test::alike;
using test::PaintCount;
using test::Plain;

bool blank(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

// What the window shows on screen at a point (its backing store, not a new rendering).
QColor onScreen(QWidget &window, QPoint at)
{
    return window.screen()->grabWindow(window.winId(), at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

// What the window shows on screen where the widget stands.
QImage onScreen(QWidget &window, QWidget *widget)
{
    const QPoint at = widget->mapTo(&window, QPoint(0, 0));
    return window.screen()
        ->grabWindow(window.winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Lets ms pass on the hand clock, each frame rendered ahead on the pool ready before the next
// step (as on an idle machine).
void passRendered(test::HandClock &clock, qint64 ms)
{
    for (qint64 done = 0; done < ms; done += 10) {
        WorkPools::pool(WorkPool::label)->waitForDone();
        clock.pass(10);
    }
}

// Lets the logo run until it has begun its loop n times more (its frames rendered as they come).
void runLoops(test::HandClock &clock, const AiLogo &logo, int n)
{
    double last = logo.t();
    for (int loops = 0; loops < n;) {
        passRendered(clock, 40);
        if (logo.t() < last)
            ++loops;
        last = logo.t();
    }
}

// The application's kept logo frames, registered while it lives.
struct KeptFrames
{
    AiLogoFrames &frames = getIt().registerSingleton(std::make_unique<AiLogoFrames>());
    ~KeptFrames() { getIt().unregister<AiLogoFrames>(); }
};

} // namespace

class TstAiLogo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void variants_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("behind");
        QTest::newRow("laserScan") << 0 << 3500 << false;
        QTest::newRow("edgeMarquee") << 1 << 4200 << false;
        QTest::newRow("shimmer") << 2 << 4500 << false;
        QTest::newRow("constellation") << 3 << 10000 << false;
        QTest::newRow("gearMesh") << 4 << 8000 << true;
        QTest::newRow("alloyWheel") << 5 << 6000 << true;
        QTest::newRow("circuitPulse") << 6 << 3800 << true;
        QTest::newRow("tachometer") << 7 << 3500 << true;
    }

    void variants()
    {
        QFETCH(int, variant);
        QFETCH(int, period);
        QFETCH(bool, behind);
        const auto v = AiLogoVariant(variant);
        QCOMPARE(aiLogoPeriodMs(v), period);
        QCOMPARE(aiLogoDrawsBehind(v), behind);
        // Every drawing shows something mid-loop, at the toolbar's size too.
        QVERIFY(!blank(drawing(v, 0.3)));
        QVERIFY(!blank(drawing(v, 0.3, 26)));
    }

    void pauses_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("laser at 0.85") << 0 << 0.85 << true;
        QTest::newRow("laser at 0.86") << 0 << 0.86 << false;
        QTest::newRow("laser at 0.99") << 0 << 0.99 << false;
        QTest::newRow("shimmer at 0.54") << 2 << 0.54 << true;
        QTest::newRow("shimmer at 0.55") << 2 << 0.55 << false;
        QTest::newRow("shimmer at 0.9") << 2 << 0.9 << false;
    }

    void pauses()
    {
        QFETCH(int, variant);
        QFETCH(double, t);
        QFETCH(bool, drawn);
        QCOMPARE(!blank(drawing(AiLogoVariant(variant), t)), drawn);
    }

    void laserAndShimmerGeometry()
    {
        QCOMPARE(*laserScanProgress(0.43), 0.5);
        QVERIFY(!laserScanProgress(0.86));
        QCOMPARE(*shimmerBandCentre(0, 100, 100), -160.0);
        QCOMPARE(*shimmerBandCentre(0.275, 100, 100), 0.0);
        QVERIFY(!shimmerBandCentre(0.55, 100, 100));
    }

    void tachometer_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("v");
        QTest::newRow("start") << 0.0 << 0.0;
        QTest::newRow("half-way up") << 0.35 << 0.75;
        QTest::newRow("full at 0.7") << 0.7 << 1.0;
        QTest::newRow("held at 0.849") << 0.849 << 1.0;
        QTest::newRow("0.9") << 0.9 << 1 - std::pow(0.05 / 0.15, 2);
        QTest::newRow("0.95") << 0.95 << 1 - std::pow(0.10 / 0.15, 2);
        QTest::newRow("end") << 1.0 << 0.0;
    }

    void tachometer()
    {
        QFETCH(double, t);
        QFETCH(double, v);
        QVERIFY2(std::abs(tachometerValue(t) - v) < 1e-9, qPrintable(QString::number(tachometerValue(t))));
        // Light green above 0.8: 0.889 still is, 0.556 is not.
        QCOMPARE(tachometerValue(0.9) > 0.8, true);
        QCOMPARE(tachometerValue(0.95) > 0.8, false);
    }

    void edgeMarquee()
    {
        const double L = 400;
        const MarqueeTrail early = edgeMarqueeTrail(0.05, L); // head 20, trail from -52
        QCOMPARE(early.head, 20.0);
        QCOMPARE(early.pieces.size(), 2);
        QCOMPARE(early.pieces[0], qMakePair(348.0, 400.0));
        QCOMPARE(early.pieces[1], qMakePair(0.0, 20.0)); // the pieces meet at the start
        const MarqueeTrail later = edgeMarqueeTrail(0.5, L);
        QCOMPARE(later.pieces.size(), 1);
        QCOMPARE(later.pieces[0], qMakePair(128.0, 200.0));
    }

    void alloyWheelCatchLight()
    {
        const double s = 100, R = 0.4232 * s, hub = 0.16 * s;
        QVERIFY(!alloyCatchLight(0, s)); // start and end coincide at the hub
        const auto light = alloyCatchLight(0.25, s);
        QVERIFY(light);
        QCOMPARE(light->spoke, 1);
        QVERIFY(std::abs(light->from - (hub + (R - hub) * 0.10)) < 1e-9);
        QVERIFY(std::abs(light->to - (hub + (R - hub) * 0.25)) < 1e-9);
    }

    void trace()
    {
        const Trace t = Trace::fromSegments({QPointF(0, 0), QPointF(10, 0), QPointF(10, 30)});
        QCOMPARE(t.total, 40.0);
        QCOMPARE(t.lengths, QList<double>({10, 30}));
        QCOMPARE(*t.pointAt(0), QPointF(0, 0));
        QCOMPARE(*t.pointAt(0.125), QPointF(5, 0));
        QCOMPARE(*t.pointAt(0.25), QPointF(10, 0));
        QCOMPARE(*t.pointAt(0.625), QPointF(10, 15));
        QCOMPARE(*t.pointAt(1.5), QPointF(10, 30)); // past the end: the last point
        const Trace flat = Trace::fromSegments({QPointF(3, 3), QPointF(3, 3)});
        QVERIFY(!flat.pointAt(0.5)); // no length: no point, no pulse
        const Trace withStop = Trace::fromSegments({QPointF(0, 0), QPointF(0, 0), QPointF(4, 0)});
        QCOMPARE(*withStop.pointAt(0.5), QPointF(2, 0));
    }

    void sessionVariant()
    {
        QCOMPARE(sessionHeroCandidates(),
                 QList<AiLogoVariant>(
                     {AiLogoVariant::laserScan, AiLogoVariant::tachometer, AiLogoVariant::gearMesh, AiLogoVariant::alloyWheel}));
        int (*const draws[])() = {[] { return 0; }, [] { return 1; }, [] { return 2; }, [] { return 3; }};
        for (int draw = 0; draw < 4; ++draw) {
            resetSessionHeroLogoVariantForTests(draws[draw]);
            QCOMPARE(sessionHeroLogoVariant(), sessionHeroCandidates()[draw]);
        }
        // The real draw only ever picks one of the four, and keeps it.
        for (int i = 0; i < 40; ++i) {
            resetSessionHeroLogoVariantForTests();
            const AiLogoVariant v = sessionHeroLogoVariant();
            QVERIFY(sessionHeroCandidates().contains(v));
            QCOMPARE(sessionHeroLogoVariant(), v);
        }
        AiLogo a(96), b(26);
        QCOMPARE(a.resolvedVariant(), b.resolvedVariant());
        AiLogo explicitOne(72, AiLogoVariant::circuitPulse);
        QCOMPARE(explicitOne.resolvedVariant(), AiLogoVariant::circuitPulse);
    }

    void animation()
    {
        test::HandClock clock;
        AiLogo logo(112, AiLogoVariant::laserScan);
        QVERIFY(!logo.isAnimating());
        logo.show();
        QVERIFY(logo.isAnimating());
        QCOMPARE(logo.periodMs(), 3500);
        clock.pass(700);
        QCOMPARE(logo.t(), 0.2);
        logo.setVariant(AiLogoVariant::constellation); // a new variant: new period from 0
        QCOMPARE(logo.periodMs(), 10000);
        QVERIFY(logo.t() < 0.05);
        logo.setLogoSize(64); // the size alone changes nothing in the animation
        QCOMPARE(logo.periodMs(), 10000);
        QCOMPARE(logo.size(), QSize(64, 64));
        // Each logo runs on its own.
        AiLogo other(64, AiLogoVariant::constellation);
        QVERIFY(!other.isAnimating());
    }

    // The logo runs only while it is on screen, and goes on from where it stood.
    void framesOnlyWhileOnScreen_data()
    {
        QTest::addColumn<QString>("away");
        QTest::newRow("the logo hidden") << "logo";
        QTest::newRow("its page hidden") << "page";
        QTest::newRow("the window hidden") << "window";
        QTest::newRow("the window minimised") << "minimised";
    }
    void framesOnlyWhileOnScreen()
    {
        QFETCH(QString, away);
        test::HandClock clock;
        QWidget window;
        auto *page = new QWidget(&window);
        auto *logo = new AiLogo(72, AiLogoVariant::constellation, page);
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(logo->isAnimating());
        clock.pass(500);
        QVERIFY(logo->t() > 0);

        QWidget *target = away == u"logo"_qs ? static_cast<QWidget *>(logo) : away == u"page"_qs ? page : &window;
        if (away == u"minimised"_qs)
            window.showMinimized();
        else
            target->hide();
        QTRY_VERIFY(!logo->isAnimating());
        const double held = logo->t();
        clock.pass(500);
        QCOMPARE(logo->t(), held);

        if (away == u"minimised"_qs)
            window.showNormal();
        else
            target->show();
        QTRY_VERIFY(logo->isAnimating());
        QCOMPARE(logo->t(), held);
        clock.pass(100);
        QCOMPARE(logo->t(), held + 0.01); // on from where it stood: 100 ms of its 10 s
    }

    // A frame repaints the logo alone, over a picture of what lies beneath it that follows any
    // change there: the widgets under it, never one over it.
    void framesRepaintTheLogoAlone()
    {
        test::HandClock clock;
        Plain window(Qt::darkBlue);
        auto *panel = new Plain(Qt::darkGreen, &window);
        panel->setGeometry(20, 20, 160, 160);
        auto *logo = new AiLogo(72, AiLogoVariant::constellation, panel); // its corners stay clear
        logo->move(40, 40);
        // Another logo beside it, under the same window.
        auto *other = new AiLogo(26, AiLogoVariant::alloyWheel, &window);
        other->move(170, 4);
        PaintCount otherFrames(other);
        auto *cover = new Plain(Qt::red, &window); // over a corner of the logo
        cover->setGeometry(50, 50, 20, 20);
        window.resize(200, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint corner = logo->mapTo(&window, QPoint(2, 2));
        const QPoint covered = logo->mapTo(&window, QPoint(0, 0)) + QPoint(1, 1);
        QCOMPARE(onScreen(window, covered), QColor(Qt::red));
        cover->hide();
        QTRY_COMPARE(onScreen(window, covered), QColor(Qt::darkGreen));

        // The first frame takes the picture beneath; the next ones paint over it.
        PaintCount frames(logo);
        QVERIFY(clock.passUntil([&] { return frames.count >= 2 && otherFrames.count >= 2; }));
        const int under = panel->paints, below = window.paints;
        QVERIFY(clock.passUntil([&] { return frames.count >= 6 && otherFrames.count >= 5; }));
        QCOMPARE(panel->paints, under);
        QCOMPARE(window.paints, below);
        QCOMPARE(onScreen(window, corner), QColor(Qt::darkGreen));

        panel->color = Qt::darkCyan;
        panel->update();
        const int after = frames.count;
        QVERIFY(clock.passUntil([&] { return frames.count >= after + 3; }));
        QCOMPARE(onScreen(window, corner), QColor(Qt::darkCyan));
        panel->move(10, 10);
        const int moved = frames.count;
        QVERIFY(clock.passUntil([&] { return frames.count > moved; }));
        QCOMPARE(onScreen(window, logo->mapTo(&window, QPoint(2, 2))), QColor(Qt::darkCyan));
    }

    // A loop's frames are rendered once, all of them as the logo is first shown, and the second
    // loop shows those of the first; a loop too large to keep (a larger logo) has each frame
    // rendered ahead of its time, loop after loop.
    void aLoopIsRenderedOnce_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept") << 72.0 << true;
        QTest::newRow("too large to keep") << 112.0 << false;
    }
    void aLoopIsRenderedOnce()
    {
        QFETCH(double, size);
        QFETCH(bool, kept);
        test::HandClock clock;
        QWidget window;
        auto *logo = new AiLogo(size, AiLogoVariant::alloyWheel, &window); // a frame on each tick
        window.resize(int(size) + 28, int(size) + 28);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int frames = logo->periodMs() / QvLoopClock::kFrameGridMs;
        QVERIFY(clock.passUntil([&] { return logo->framesRenderedAhead() > 0; }));
        if (kept)
            QCOMPARE(logo->framesRenderedAhead(), frames); // in one go, as it is first shown
        runLoops(clock, *logo, 1);
        const int first = logo->framesRenderedAhead();
        runLoops(clock, *logo, 1);
        const int second = logo->framesRenderedAhead() - first;
        const QString counts = u"%1 frames in the first loop, %2 in the second"_qs.arg(first).arg(second);
        if (kept)
            QVERIFY2(first == frames && second == 0, qPrintable(counts));
        else
            QVERIFY2(first > frames / 2 && second > frames / 2, qPrintable(counts));
    }

    // The frames of a loop outlive the logo: one made after it is gone, of the same size, pixel
    // ratio, variant and logo image (a screen built again), shows the frames it rendered and
    // renders none of its first loop; any other logo renders its own.
    void loopFramesOutliveTheLogo_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("plate");
        QTest::addColumn<bool>("same");
        const QString plate = u":/assets/logos/qv-round-white.png"_qs;
        QTest::newRow("the same logo") << 72.0 << int(AiLogoVariant::alloyWheel) << plate << true;
        QTest::newRow("another size") << 64.0 << int(AiLogoVariant::alloyWheel) << plate << false;
        QTest::newRow("another variant") << 72.0 << int(AiLogoVariant::tachometer) << plate << false;
        QTest::newRow("another logo image") << 72.0 << int(AiLogoVariant::alloyWheel) << u":/assets/logos/none.png"_qs << false;
    }
    void loopFramesOutliveTheLogo()
    {
        QFETCH(double, size);
        QFETCH(int, variant);
        QFETCH(QString, plate);
        QFETCH(bool, same);
        KeptFrames kept;
        test::HandClock clock;
        auto firstLoop = [&](double side, AiLogoVariant v, const QString &image) {
            QWidget window;
            auto *logo = new AiLogo(side, v, &window, image);
            window.resize(100, 100);
            window.show();
            if (!QTest::qWaitForWindowExposed(&window))
                return -1;
            runLoops(clock, *logo, 1);
            WorkPools::pool(WorkPool::label)->waitForDone();
            return logo->framesRenderedAhead();
        };
        const int first = firstLoop(72, AiLogoVariant::alloyWheel, u":/assets/logos/qv-round-white.png"_qs);
        QVERIFY(first > 0);
        const int second = firstLoop(size, AiLogoVariant(variant), plate);
        if (same)
            QVERIFY2(second == 0, qPrintable(u"%1 frames rendered again of the %2 of the first logo"_qs.arg(second).arg(first)));
        else
            QVERIFY2(second > 0, "no frames of its own");
        QCOMPARE(kept.frames.loops(), same ? 1 : 2);
        QVERIFY(kept.frames.renderedBytes() <= kept.frames.boundBytes());
        QVERIFY(kept.frames.boundBytes() <= AiLogoFrames::kBudgetBytes);
    }

    // A logo gone while the pool renders its loop: the rendering goes on for the loop, and a
    // logo made after it shows every frame of the loop without rendering one again.
    void logoGoneWhileItsLoopIsRendered()
    {
        KeptFrames kept;
        test::HandClock clock;
        int rendered[2] = {};
        for (int round = 0; round < 2; ++round) {
            auto window = std::make_unique<QWidget>();
            auto *logo = new AiLogo(72, AiLogoVariant::gearMesh, window.get());
            window->resize(100, 100);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            if (round == 0)
                QVERIFY(clock.passUntil([&] { return logo->framesRenderedAhead() > 0; })); // asked for, not waited for
            else
                runLoops(clock, *logo, 1);
            rendered[round] = logo->framesRenderedAhead();
            window.reset();
            if (round == 0)
                WorkPools::pool(WorkPool::label)->waitForDone();
        }
        QCOMPARE(kept.frames.loops(), 1);
        QCOMPARE(rendered[0], kept.frames.keys().first().count); // the whole loop, in one go
        QCOMPARE(rendered[1], 0);
        QCOMPARE(kept.frames.renderedBytes(), kept.frames.boundBytes());
    }

    // The application keeps a handful of loops, the one asked for longest ago going first; a
    // loop a logo still shows keeps its frames for it.
    void keptFramesStayWithinTheirBound()
    {
        AiLogoFrames frames;
        const QString plate = u":/assets/logos/qv-round-white.png"_qs;
        const AiLogoFrames::Key gears{72, 1, AiLogoVariant::gearMesh, plate, 200};
        QCOMPARE(gears.bytes(), qint64(200) * 72 * 72 * 4); // an 8 s loop at 72 px: about 4 MB
        auto shown = frames.loop(gears);
        shown->frames[3] = QImage(72, 72, QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(frames.loop(gears), shown);
        // Each thing that changes the pixels has its own loop.
        QList<AiLogoFrames::Key> others(4, gears);
        others[0].size = 64;
        others[1].dpr = 2;
        others[2].variant = AiLogoVariant::alloyWheel;
        others[3].plate = u":/assets/logos/none.png"_qs;
        for (const AiLogoFrames::Key &key : std::as_const(others)) {
            const auto loop = frames.loop(key);
            QVERIFY(loop != shown);
            QVERIFY(loop->frames[3].isNull());
        }
        // Asked for again, a loop stays while others come; the one asked for longest ago goes.
        for (int i = 0; i < 3 * AiLogoFrames::kMaxLoops; ++i) {
            frames.loop({40.0 + i, 1, AiLogoVariant::gearMesh, plate, 200});
            QVERIFY(frames.loops() <= AiLogoFrames::kMaxLoops);
            QVERIFY(frames.boundBytes() <= AiLogoFrames::kBudgetBytes);
        }
        QCOMPARE(frames.keys().first().size, 40.0 + 3 * AiLogoFrames::kMaxLoops - 1);
        QVERIFY(!frames.keys().contains(gears));
        QVERIFY(!shown->frames[3].isNull()); // still the logo's
        QVERIFY(frames.loop(gears) != shown);
        const AiLogoFrames::Key toolbar{26, 1, AiLogoVariant::gearMesh, plate, 200};
        const auto small = frames.loop(toolbar);
        for (int i = 0; i < 3 * AiLogoFrames::kMaxLoops; ++i) {
            frames.loop({40.0 + i, 1, AiLogoVariant::gearMesh, plate, 200});
            QCOMPARE(frames.loop(toolbar), small);
        }
    }

    // Whatever uncovers the logo (an expose that repaints nothing, a repaint of the window for
    // something else) shows the frame of now, never one painted earlier.
    void uncoveredLogoShowsTheFrameOfNow_data()
    {
        QTest::addColumn<bool>("expose");
        QTest::newRow("an expose") << true;
        QTest::newRow("a repaint of the window") << false;
    }
    void uncoveredLogoShowsTheFrameOfNow()
    {
        QFETCH(bool, expose);
        test::HandClock clock;
        Plain window(Qt::darkBlue);
        auto *logo = new AiLogo(72, AiLogoVariant::tachometer, &window); // rendered ahead, loop kept
        logo->move(20, 20);
        window.resize(112, 112);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        passRendered(clock, 500);
        const QImage earlier = onScreen(window, logo);
        passRendered(clock, 1000); // the needle has risen
        WorkPools::pool(WorkPool::label)->waitForDone();
        const double t = logo->t();
        const int paints = window.paints;
        if (expose) {
            QExposeEvent uncovered(QRegion(window.rect()));
            QCoreApplication::sendEvent(window.windowHandle(), &uncovered);
        } else {
            window.repaint();
        }
        QCoreApplication::processEvents();
        QCOMPARE(window.paints, paints + (expose ? 0 : 1));
        QCOMPARE(logo->t(), t);
        const QImage shown = onScreen(window, logo);
        QVERIFY(!alike(shown, earlier));
        QVERIFY(alike(shown, logo->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    }

    // The logo image is scaled once for a size, not for every frame, and a frame painted with
    // it looks as the logo rendered directly.
    void plateScaledOncePerSize()
    {
        AiLogo logo(72, AiLogoVariant::gearMesh); // never shown: its frames are all at t = 0
        auto frame = [&logo] {
            QImage image(logo.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            logo.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        QVERIFY(alike(frame(), logo.renderAt(0)));
        frame();
        frame();
        QCOMPARE(logo.plateScalings(), 1);
        logo.setLogoSize(26);
        QVERIFY(alike(frame(), logo.renderAt(0)));
        frame();
        QCOMPARE(logo.plateScalings(), 2);
    }

    // Frames are spared only where the drawing stands still: wherever its pace is 0, the
    // picture is the same up to the next turn of pace.
    void noFramesOnlyWhereTheDrawingStands_data()
    {
        QTest::addColumn<int>("variant");
        const char *names[] = {"laserScan", "edgeMarquee", "shimmer",      "constellation",
                               "gearMesh",  "alloyWheel",  "circuitPulse", "tachometer"};
        for (int v = 0; v < 8; ++v)
            QTest::newRow(names[v]) << v;
    }
    void noFramesOnlyWhereTheDrawingStands()
    {
        QFETCH(int, variant);
        const auto v = AiLogoVariant(variant);
        for (int i = 0; i < 100; ++i) {
            const double t = i / 100.0;
            const double turn = aiLogoNextTurn(v, t);
            QVERIFY(turn > t && turn <= 1.0);
            if (aiLogoSpeed(v, t) > 0)
                continue;
            const double later = std::min(t + 0.05, turn - 1e-6);
            QVERIFY2(drawing(v, t) == drawing(v, later), qPrintable(u"moves from t = %1"_qs.arg(t)));
        }
    }

    void missingPlate()
    {
        AiLogo logo(112, AiLogoVariant::tachometer, nullptr, u":/assets/logos/none.png"_qs);
        QVERIFY(!logo.plateLoaded());
        QVERIFY(!blank(logo.renderAt(0.5))); // the animation alone
        AiLogo withPlate(112, AiLogoVariant::laserScan);
        QVERIFY(withPlate.plateLoaded());
        QVERIFY(!blank(withPlate.renderAt(0.9))); // the plate shows during the laser's pause
    }
};

QTEST_MAIN(TstAiLogo)
#include "tst_ai_logo.moc"
