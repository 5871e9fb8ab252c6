#include "support/hand_clock.h"
#include "support/paint_count.h"
#include "support/wheel.h"
#include "ui/design/blur.h"
#include "ui/design/breathing_orb.h"
#include "ui/design/glass_panel.h"
#include "ui/design/qv_backdrop.h"
#include "ui/design/qv_buttons.h"
#include "ui/design/qv_colors.h"
#include "ui/design/qv_combo_box.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_loop_clock.h"
#include "ui/design/qv_page_frame.h"
#include "ui/design/qv_pill.h"
#include "ui/design/qv_spin_box.h"
#include "ui/design/qv_status_dot.h"
#include "ui/design/qv_theme.h"
#include "ui/design/qv_wordmark.h"
#include "ui/progress_view.h"
#include "utils/text_style.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>

using namespace qv;

namespace {

QImage render(QWidget &w)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool hasRedPixel(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 0 && c.red() > 200 && c.green() < 60 && c.blue() < 60)
                return true;
        }
    return false;
}

using test::PaintCount;

void hover(QWidget &w, bool inside)
{
    if (inside) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&w, &leave);
    }
}

} // namespace

class TstDesignKit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theme()
    {
        const QvTheme t = buildQvTheme();
        QVERIFY(t.dark);
        QCOMPARE(t.scaffoldBackground, QColor(0x0B, 0x12, 0x20));
        QCOMPARE(t.scheme.primary, QColor(0x81, 0xBB, 0x42));
        QCOMPARE(t.scheme.onPrimary, QColor(0x0B, 0x12, 0x20));
        QCOMPARE(t.scheme.secondary, QColor(0x8B, 0x5C, 0xF6));
        QCOMPARE(t.scheme.error, QColor(0xCF, 0x66, 0x79));
        QCOMPARE(t.scheme.surface, QColor(0x16, 0x24, 0x32));
        QCOMPARE(t.scheme.background, QColor(0x12, 0x12, 0x12));
        QCOMPARE(t.fontFamily, u"Inter"_qs);
        QCOMPARE(t.displayLarge.size, 34.0);
        QCOMPARE(t.displayLarge.weight, 800);
        QCOMPARE(t.labelSmall.letterSpacing, 1.2);
        QCOMPARE(t.bodyMedium.color, QColor(0x94, 0xA3, 0xB8));
        QCOMPARE(t.divider, QColor(255, 255, 255, 26));
        QCOMPARE(styleMedium1(), (TextStyle{u"Gilroy"_qs, 16, Qt::black}));
        // The embedded fonts are there, and "Gilroy" falls back to Inter.
        applyQvTheme(*qApp);
        QCOMPARE(QFontInfo(qvFont(14, 500)).family(), u"Inter"_qs);
        QCOMPARE(QFontInfo(QFont(u"Gilroy"_qs)).family(), u"Inter"_qs);
        QVERIFY(QFontDatabase::families().contains(u"DejaVu Sans Mono"_qs));
        QVERIFY(QFontDatabase::families().contains(u"Noto Color Emoji"_qs));
    }

    void tones_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("dot");
        QTest::newRow("neutral") << int(QvPillTone::neutral) << QColor(255, 255, 255, 15) << QColor(0x94, 0xA3, 0xB8)
                                 << QColor(0x94, 0xA3, 0xB8);
        QTest::newRow("green") << int(QvPillTone::green) << QColor(0x81, 0xBB, 0x42, 36) << QColor(0x9F, 0xD0, 0x5A)
                               << QColor(0x22, 0xC5, 0x5E);
        QTest::newRow("purple") << int(QvPillTone::purple) << QColor(0x8B, 0x5C, 0xF6, 41) << QColor(0xA7, 0x8B, 0xFA)
                                << QColor(0xA7, 0x8B, 0xFA);
        QTest::newRow("warning") << int(QvPillTone::warning) << QColor(0xF5, 0x9E, 0x0B, 41) << QColor(0xF5, 0x9E, 0x0B)
                                 << QColor(0xF5, 0x9E, 0x0B);
        QTest::newRow("danger") << int(QvPillTone::danger) << QColor(0xEF, 0x44, 0x44, 46) << QColor(0xEF, 0x44, 0x44)
                                << QColor(0xEF, 0x44, 0x44);
    }

    void tones()
    {
        QFETCH(int, tone);
        QFETCH(QColor, fill);
        QFETCH(QColor, text);
        QFETCH(QColor, dot);
        const QvToneColors c = qvToneColors(QvPillTone(tone));
        QCOMPARE(c.fill.rgb(), fill.rgb());
        QVERIFY(std::abs(c.fill.alpha() - fill.alpha()) <= 1);
        QCOMPARE(c.text, text);
        QCOMPARE(c.dot, dot);
    }

    void pillWithoutIconHasNoLeadingGap()
    {
        QvPill plain(u"OFFLINE"_qs, QvPillTone::purple);
        QvPill withIcon(u"OFFLINE"_qs, QvPillTone::purple, QvIconKind::check);
        QVERIFY(!plain.hasIcon());
        QCOMPARE(plain.labelOffset(), 10);
        QCOMPARE(withIcon.labelOffset(), 26);
        QCOMPARE(withIcon.sizeHint().width() - plain.sizeHint().width(), 16);
    }

    void primaryButtonStates()
    {
        int runs = 0;
        QvPrimaryButton button(
            u"Entrar"_qs, [&runs] { ++runs; }, QvIconKind::arrowForward);
        button.resize(200, 48);
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(runs, 1);
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(render(button).pixelColor(30, 24).green() > 150); // the green gradient
        hover(button, true);
        QVERIFY(button.glowShown());

        // Loading: spinner only, no glow, taps ignored.
        button.setLoading(true);
        QVERIFY(!button.isActive());
        QVERIFY(!button.glowShown());
        QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(&button, Qt::LeftButton);
        button.trigger();
        QCOMPARE(runs, 1);
        auto *spinner = button.findChild<QWidget *>();
        QVERIFY(spinner && spinner->isVisible());
        button.setLoading(false);
        QVERIFY(!spinner->isVisible());
        hover(button, false);
    }

    void primaryButtonWithoutAction()
    {
        QvPrimaryButton button(u"Guardar"_qs);
        button.resize(200, 48);
        button.show();
        const QColor fill = render(button).pixelColor(30, 24);
        hover(button, true);
        QVERIFY(!button.isActive());
        QVERIFY(!button.glowShown()); // also when hovered
        QCOMPARE(button.cursor().shape(), Qt::ArrowCursor);
        QVERIFY2(std::abs(fill.alpha() - 26) <= 2, qPrintable(fill.name(QColor::HexArgb))); // white 10 %
        QCOMPARE(fill.red(), fill.green());
    }

    void ghostButton()
    {
        int runs = 0;
        QvGhostButton button(u"Exportar"_qs, [&runs] { ++runs; });
        button.resize(160, 40);
        button.show();
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QTest::keyClick(&button, Qt::Key_Space);
        QCOMPARE(runs, 1);
        QvGhostButton none(u"Nada"_qs);
        none.trigger(); // nothing happens
        QVERIFY(!none.hasAction());
    }

    void wordmark()
    {
        QvWordmark mark(38);
        QVERIFY(mark.isLoaded());
        QCOMPARE(mark.sizeHint().height(), 38);
        QVERIFY(mark.sizeHint().width() > 38 * 4);
        QvWordmark missing(38, nullptr, u":/assets/logos/none.png"_qs);
        QVERIFY(!missing.isLoaded());
        QCOMPARE(missing.sizeHint(), QSize(0, 0));
        QCOMPARE(missing.size(), QSize(0, 0));
    }

    void glassPanelOverTheBackdrop()
    {
        QvBackdrop backdrop;
        backdrop.resize(600, 400);
        auto *panel = new GlassPanel(&backdrop, 24, 16, std::nullopt, true);
        panel->setGeometry(100, 100, 300, 200);
        QCOMPARE(panel->fillColor(), QColor(0x16, 0x24, 0x32, 0x99));
        QCOMPARE(panel->contentLayout()->contentsMargins(), QMargins(24, 24, 24, 24));
        backdrop.show();
        // The blur is rendered once per size and reused.
        const QImage &first = backdrop.blurred();
        const qint64 key = first.cacheKey();
        QCOMPARE(backdrop.blurred().cacheKey(), key);
        QCOMPARE(first.size(), backdrop.size());
        const QImage shot = render(backdrop);
        QCOMPARE(shot.pixelColor(0, 0).alpha(), 255);
        // Nothing is drawn outside the rounded corner.
        QCOMPARE(shot.pixelColor(100, 100), render(backdrop).pixelColor(100, 100));
        backdrop.resize(640, 400);
        QCOMPARE(backdrop.blurred().size(), QSize(640, 400));
    }

    // A repaint of a part of the panel (a child's animation, say) paints that part as a whole
    // repaint does, wherever it lies.
    void glassPanelPartialRepaint_data()
    {
        QTest::addColumn<QRect>("part");
        QTest::newRow("clear of the edge") << QRect(100, 80, 72, 40);
        QTest::newRow("across the border") << QRect(0, 60, 40, 40);
        QTest::newRow("over a corner") << QRect(0, 0, 30, 30);
        QTest::newRow("the whole panel") << QRect(0, 0, 300, 200);
    }
    void glassPanelPartialRepaint()
    {
        QFETCH(QRect, part);
        QvBackdrop backdrop;
        backdrop.resize(600, 400);
        auto *panel = new GlassPanel(&backdrop, 24, 16, std::nullopt, true);
        panel->setGeometry(100, 100, 300, 200);
        const QImage whole = render(*panel);
        QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        panel->render(&image, QPoint(), QRegion(part), QWidget::DrawChildren);
        QCOMPARE(image, whole.copy(part));
    }

    void blurSpreadsLight()
    {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter(&image).fillRect(28, 28, 8, 8, Qt::white);
        const QImage blurred = gaussianBlur(image, 6);
        QVERIFY(blurred.pixelColor(32, 32).red() < 255);
        QVERIFY(blurred.pixelColor(32, 42).red() > 0);
        QCOMPARE(blurred.pixelColor(0, 0).red(), 0);
    }

    void animationsRunOnlyWhileShown()
    {
        test::HandClock clock;
        QvStatusDot dot(u"Ligado"_qs, QvPillTone::green);
        BreathingOrb orb(40);
        QVERIFY(!dot.isPulsing());
        dot.show();
        orb.show();
        QVERIFY(dot.isPulsing());
        QVERIFY(orb.isBreathing());
        QCOMPARE(dot.dotOpacity(), 0.6);
        clock.pass(300);
        QVERIFY(dot.dotOpacity() > 0.6);
        QVERIFY(dot.dotOpacity() <= 1.0);
        dot.hide();
        orb.hide();
        QVERIFY(!dot.isPulsing());
        QVERIFY(!orb.isBreathing());
        QCOMPARE(orb.sizeHint(), QSize(80, 80));
    }

    // Two drawings shown together, with frames every 70 and every 100 ms: the slower one's
    // frames come in the passes of the faster one's rather than in passes of their own.
    void clocksShareTheirPasses()
    {
        test::HandClock clock;
        QWidget window;
        window.resize(100, 40);
        auto *fast = new QWidget(&window);
        auto *slow = new QWidget(&window);
        fast->setGeometry(0, 0, 40, 40);
        slow->setGeometry(60, 0, 40, 40);
        int passes = 0;
        QList<int> fastPasses, slowPasses;
        struct Passes : QObject
        {
            std::function<void(QObject *)> seen;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint)
                    seen(event->type() == QEvent::Paint ? watched : nullptr);
                return false;
            }
        } watch;
        watch.seen = [&](QObject *painted) {
            if (!painted)
                ++passes;
            else
                (painted == fast ? fastPasses : slowPasses) << passes;
        };
        window.installEventFilter(&watch);
        fast->installEventFilter(&watch);
        slow->installEventFilter(&watch);
        new QvLoopClock(fast, 7000, [](double) { return 70.0; });
        new QvLoopClock(slow, 10000, [](double) { return 100.0; });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        clock.pass(2000);
        QVERIFY2(slowPasses.size() >= 18, qPrintable(QString::number(slowPasses.size())));
        int alone = 0;
        for (int pass : std::as_const(slowPasses))
            alone += fastPasses.contains(pass) ? 0 : 1;
        QVERIFY2(alone <= 2, qPrintable(u"%1 of %2 frames in passes of their own"_qs.arg(alone).arg(slowPasses.size())));
    }

    // A drawing scrolled out of view, or clipped off by its parent, asks for no frames; its
    // frames go on once it comes back into view.
    void noFramesOutOfView_data()
    {
        QTest::addColumn<bool>("clipped");
        QTest::newRow("scrolled away") << false;
        QTest::newRow("outside its parent") << true;
    }
    void noFramesOutOfView()
    {
        QFETCH(bool, clipped);
        test::HandClock clock;
        QScrollArea area;
        area.resize(200, 100);
        auto *page = new QWidget;
        page->resize(180, 600);
        auto *box = new QWidget(page);
        box->setGeometry(0, 0, 180, 40);
        auto *dot = new QvStatusDot(u"Ligado"_qs, QvPillTone::green, box);
        dot->move(clipped ? 200 : 10, 10);
        area.setWidget(page);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        auto *pulse = dot->findChild<QvLoopClock *>();
        QVERIFY(pulse);
        if (!clipped)
            area.verticalScrollBar()->setValue(400);
        QVERIFY(clock.passUntil([&] { return pulse->isWaitingForView(); }));
        QVERIFY(dot->isPulsing()); // its time runs on
        PaintCount paints(dot);
        const double before = pulse->phase();
        clock.pass(1000);
        QCOMPARE(paints.count, 0);
        QVERIFY(pulse->phase() != before);
        QVERIFY(pulse->isWaitingForView()); // no frame is due: it waits for a paint

        if (clipped)
            dot->move(10, 10);
        else
            area.verticalScrollBar()->setValue(0);
        QVERIFY(clock.passUntil([&] { return paints.count >= 3; }));
        QVERIFY(!pulse->isWaitingForView());
    }

    // A pulse of the status dot repaints the dot and its glow, not its label.
    void statusDotPulseRepaintsTheDot()
    {
        test::HandClock clock;
        QWidget window;
        auto *dot = new QvStatusDot(u"Sincronização automática ligada"_qs, QvPillTone::green, &window);
        dot->adjustSize();
        window.resize(dot->width() + 20, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        struct Rects : QObject
        {
            QList<QRect> seen;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    seen << static_cast<QPaintEvent *>(event)->rect();
                return false;
            }
        } rects;
        dot->installEventFilter(&rects);
        QVERIFY(clock.passUntil([&] { return rects.seen.size() >= 3; }));
        for (const QRect &r : std::as_const(rects.seen))
            QVERIFY2(r.right() < 16, qPrintable(u"%1 px wide"_qs.arg(r.width())));
        QVERIFY(dot->width() > 100);
    }

    // The spinner turns only while it is on screen, and goes on from where it stood.
    void spinnerTurnsOnlyWhileOnScreen_data()
    {
        QTest::addColumn<QString>("away");
        QTest::newRow("the spinner hidden") << "spinner";
        QTest::newRow("its page hidden") << "page";
        QTest::newRow("the window minimised") << "minimised";
    }
    void spinnerTurnsOnlyWhileOnScreen()
    {
        QFETCH(QString, away);
        test::HandClock clock;
        QWidget window;
        auto *page = new QWidget(&window);
        auto *spinner = new ProgressView(page, 36, 4);
        QVERIFY(!spinner->isSpinning());
        window.resize(120, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(spinner->isSpinning());
        // It repaints as it turns.
        PaintCount paints(spinner);
        QVERIFY(clock.passUntil([&] { return paints.count >= 3; }));

        QWidget *target = away == u"spinner"_qs ? static_cast<QWidget *>(spinner) : page;
        if (away == u"minimised"_qs)
            window.showMinimized();
        else
            target->hide();
        QTRY_VERIFY(!spinner->isSpinning());
        if (away == u"minimised"_qs)
            window.showNormal();
        else
            target->show();
        QTRY_VERIFY(spinner->isSpinning());
    }

    // Markup in outside text shows as written and loads nothing (an <img> of a red picture
    // would paint red).
    void plainLabelShowsMarkupLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold") << u"<b>PL</b>"_qs;
        QTest::newRow("image") << u"<img src=\"%1\" width=40 height=40>"_qs;
        QTest::newRow("link") << u"<a href=\"https://example.invalid/\">PL</a>"_qs;
        QTest::newRow("entity") << u"A &amp; B"_qs;
        QTest::newRow("font") << u"<font color=red>PL</font>"_qs;
    }
    void plainLabelShowsMarkupLiterally()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString picture = dir.filePath(u"red.png"_qs);
        QVERIFY(red.save(picture));
        if (text.contains(u"%1"_qs))
            text = text.arg(picture);

        for (QLabel *label : {static_cast<QLabel *>(plainLabel(text)), static_cast<QLabel *>(new PlainLabel(text))}) {
            std::unique_ptr<QLabel> owner(label);
            label->adjustSize();
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), text);
            QVERIFY(!label->openExternalLinks());
            // As wide as the text as written (markup taken as markup would be much narrower).
            QVERIFY(qAbs(label->sizeHint().width() - label->fontMetrics().horizontalAdvance(text)) <= 2);
            QVERIFY(!hasRedPixel(render(*label)));
        }

        // Markup the program writes, with the outside value escaped: the value shows as written.
        std::unique_ptr<QLabel> rich(richLabel(u"<b>Matrícula:</b> "_qs + qvEscaped(text)));
        QCOMPARE(rich->textFormat(), Qt::RichText);
        QTextDocument doc;
        doc.setHtml(rich->text());
        QCOMPARE(doc.toPlainText(), u"Matrícula: "_qs + text);
        rich->adjustSize();
        QVERIFY(!hasRedPixel(render(*rich)));

        // A tooltip of outside text: the tooltip takes it as rich text, which shows the text itself.
        const QString tip = plainToolTip(text + u"\nlinha 2"_qs);
        QVERIFY(Qt::mightBeRichText(tip));
        doc.setHtml(tip);
        QCOMPARE(doc.toPlainText(), text + u"\nlinha 2"_qs);
        QVERIFY(plainToolTip({}).isEmpty());
    }

    // A wheel over a closed drop-down or a spin box on a scrolling page scrolls the page and
    // changes nothing; the plain toolkit controls (kept as the contrast) change by one step.
    void wheelOverClosedInputsScrollsThePage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("guarded");
        QTest::newRow("drop-down") << u"combo"_qs << true;
        QTest::newRow("spin box") << u"spin"_qs << true;
        QTest::newRow("double spin box") << u"double"_qs << true;
        QTest::newRow("toolkit drop-down") << u"combo"_qs << false;
        QTest::newRow("toolkit spin box") << u"spin"_qs << false;
    }
    void wheelOverClosedInputsScrollsThePage()
    {
        QFETCH(QString, kind);
        QFETCH(bool, guarded);
        QScrollArea area;
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        QWidget *input = nullptr;
        std::function<double()> value;
        if (kind == u"combo"_qs) {
            auto *box = guarded ? new QvComboBox : new QComboBox;
            box->addItems({u"Armazem_Etiquetas"_qs, u"Bancada"_qs, u"Office_Laser"_qs});
            value = [box] { return box->currentIndex(); };
            input = box;
        } else if (kind == u"spin"_qs) {
            auto *box = guarded ? new QvSpinBox : new QSpinBox;
            box->setRange(0, 100);
            box->setValue(5);
            value = [box] { return box->value(); };
            input = box;
        } else {
            auto *box = new QvDoubleSpinBox;
            box->setRange(0, 100);
            box->setValue(5);
            value = [box] { return box->value(); };
            input = box;
        }
        column->addWidget(input);
        column->addSpacing(3000);
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.resize(300, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        if (guarded)
            QCOMPARE(input->focusPolicy(), Qt::StrongFocus);

        const double before = value();
        qv::test::turnWheel(input);
        if (guarded) {
            QCOMPARE(value(), before);
            QVERIFY(area.verticalScrollBar()->value() > 0);
        } else {
            QVERIFY(value() != before);
        }
    }

    void pageFrame()
    {
        QvPageFrame page(u"Peças"_qs, u"57 / 57 peças"_qs);
        page.addAction(new QvGhostButton(u"Actualizar"_qs));
        page.setChild(new QLabel(u"child"_qs));
        page.resize(800, 600);
        page.show();
        QCOMPARE(page.layout()->contentsMargins(), QMargins(24, 24, 24, 16));
        QCOMPARE(page.titleLabel()->font().pixelSize(), 24);
        QCOMPARE(page.titleLabel()->font().weight(), QFont::ExtraBold);
        QVERIFY(page.child()->geometry().top() >= page.subtitleLabel()->geometry().bottom() + 24);
        QVERIFY(page.child()->height() > 400); // it fills the rest
    }
};

QTEST_MAIN(TstDesignKit)
#include "tst_design_kit.moc"
