// The design kit's building blocks that the screens share: the text factories (outside text
// stays literal, in each factory's font and colour), the icon tile and the page's scroll area.
#include "ui/design/qv_colors.h"
#include "ui/design/qv_icon_tile.h"
#include "ui/design/qv_label.h"
#include "ui/design/qv_page_scroll.h"
#include "ui/design/qv_theme.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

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

// Whether some pixel of the picture is color, to within tolerance a channel.
bool holds(const QImage &image, const QColor &color, int tolerance = 24)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 200 && qAbs(c.red() - color.red()) <= tolerance && qAbs(c.green() - color.green()) <= tolerance
                && qAbs(c.blue() - color.blue()) <= tolerance)
                return true;
        }
    return false;
}

const QColor kInk(0x22, 0xC5, 0x5E);

// A label of each factory, in the ink colour where the factory takes one.
QLabel *made(const QString &factory, const QString &text)
{
    if (factory == u"plain")
        return plainLabel(text);
    if (factory == u"text style")
        return plainLabel(text, QvTextStyle{15, 700, 0, std::nullopt, kInk});
    if (factory == u"pixels")
        return plainLabel(text, 15, 700, kInk.name());
    if (factory == u"style sheet")
        return sheetLabel(text, u"color: %1; font-size: 15px; font-weight: 700;"_qs.arg(kInk.name()));
    return clearSheetLabel(text, u"color: %1; font-size: 15px; font-weight: 700;"_qs.arg(kInk.name()));
}

} // namespace

class TestDesignKitBlocks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every factory makes a plain-text label: markup in outside text shows as written and loads
    // nothing; the factory's font and colour are those asked for, over no background of its own.
    void textFactories_data()
    {
        QTest::addColumn<QString>("factory");
        QTest::addColumn<bool>("inked");
        QTest::addColumn<int>("px"); // 0: the label's default
        QTest::newRow("plain") << "plain" << false << 0;
        QTest::newRow("text style") << "text style" << true << 15;
        QTest::newRow("pixels") << "pixels" << true << 15;
        QTest::newRow("style sheet") << "style sheet" << true << 0;
        QTest::newRow("style sheet, clear") << "clear style sheet" << true << 0;
    }
    void textFactories()
    {
        QFETCH(QString, factory);
        QFETCH(bool, inked);
        QFETCH(int, px);
        QTemporaryDir dir;
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString picture = dir.filePath(u"red.png"_qs);
        QVERIFY(red.save(picture));

        for (const QString &text : {u"<img src=\"%1\"> <b>Peça</b>"_qs.arg(picture), u"<a href=\"x\">ligação</a> &amp;"_qs}) {
            QWidget page; // a page whose own look would show through a label with a background
            page.setStyleSheet(u"QLabel { background: #0000FF; }"_qs);
            auto *layout = new QVBoxLayout(&page);
            layout->setContentsMargins(0, 0, 0, 0);
            QLabel *label = made(factory, text);
            layout->addWidget(label);
            page.adjustSize();
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), text);
            QVERIFY(!label->openExternalLinks());
            // As wide as the text as written (taken as markup it would be much narrower).
            QVERIFY2(
                qAbs(label->sizeHint().width() - label->fontMetrics().horizontalAdvance(text)) <= 2,
                qPrintable(u"%1 against %2"_qs.arg(label->sizeHint().width()).arg(label->fontMetrics().horizontalAdvance(text))));
            const QImage shown = render(page);
            QVERIFY2(!holds(shown, Qt::red), "the picture named in the text was loaded");
            if (inked)
                QVERIFY2(holds(shown, kInk, 40), "the text is not in the colour asked for");
            if (px)
                QCOMPARE(label->font().pixelSize(), px);
            if (factory != u"plain")
                QCOMPARE(label->font().weight(), QFont::Bold);
            // Only a clear label stays clear of a page's style sheet for labels.
            QCOMPARE(holds(shown, QColor(0, 0, 255), 0), factory != u"clear style sheet" && factory != u"pixels");
        }
    }

    // A tile is a square of its side, rounded (its corners clear), tinted with its fill, with
    // its icon painted where and in the colour its look says.
    void iconTile_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QRectF>("box");
        QTest::newRow("a card's kind") << 40 << qreal(10) << QvColors::withAlpha(QColor(0x9F, 0xD0, 0x5A), 0.15)
                                       << QRectF(10, 10, 20, 20);
        QTest::newRow("a statistics figure")
            << 30 << qreal(8) << QvColors::withAlpha(QColor(0x38, 0xBD, 0xF8), 0.16) << QRectF(7, 7, 16, 16);
        QTest::newRow("a search screen's title") << 40 << qreal(12) << QColor(6, 182, 212, 40) << QRectF(10.5, 10.5, 19, 19);
    }
    void iconTile()
    {
        QFETCH(int, side);
        QFETCH(qreal, radius);
        QFETCH(QColor, fill);
        QFETCH(QRectF, box);
        QList<QPair<QRectF, QColor>> painted;
        const QvIconPaint icon = [&painted](QPainter &p, const QRectF &b, const QColor &c) {
            painted << qMakePair(b, c);
            p.fillRect(b.adjusted(4, 4, -4, -4), c);
        };
        QvIconTile tile(icon, {side, radius, fill, box, Qt::white});
        QCOMPARE(tile.size(), QSize(side, side));
        QCOMPARE(tile.minimumSize(), tile.maximumSize());
        const QImage shown = render(tile);
        QCOMPARE(painted.size(), 1);
        QCOMPARE(painted.first().first, box);
        QCOMPARE(painted.first().second, QColor(Qt::white));
        QCOMPARE(qAlpha(shown.pixel(0, 0)), 0); // a rounded corner
        const QColor edge = QColor::fromRgba(shown.pixel(side / 2, 1));
        QVERIFY2(qAbs(edge.alpha() - fill.alpha()) <= 2, qPrintable(QString::number(edge.alpha())));
        QCOMPARE(QColor::fromRgba(shown.pixel(box.center().toPoint())), QColor(Qt::white));

        // Without an icon: the tint alone.
        QvIconTile bare(QvIconPaint(), {side, radius, fill, box, Qt::white});
        QVERIFY(qAbs(qAlpha(render(bare).pixel(box.center().toPoint())) - fill.alpha()) <= 2);
    }

    // The page's scroll area: the body as wide as the page, no frame, and the page's background
    // showing through, without a style sheet that would reach every row inside.
    void pageScroll()
    {
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, QvColors::bg);
        page.setPalette(palette);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        QScrollArea *scroll = qvPageScroll();
        layout->addWidget(scroll);
        // The viewport's own colour would show below a short body if it filled its background.
        QPalette red = scroll->viewport()->palette();
        red.setColor(QPalette::Window, Qt::red);
        red.setColor(QPalette::Base, Qt::red);
        scroll->viewport()->setPalette(red);
        auto *body = new QWidget;
        body->setPalette(palette);
        body->setFixedHeight(50);
        scroll->setWidget(body);
        page.resize(400, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
        QVERIFY(scroll->styleSheet().isEmpty() && scroll->viewport()->styleSheet().isEmpty());
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(body->width(), scroll->viewport()->width()); // the body follows the page's width
        const QImage shown = page.grab().toImage();
        QCOMPARE(shown.pixelColor(10, 200), QvColors::bg);
        QVERIFY(!holds(shown, Qt::red, 0));
    }
};

QTEST_MAIN(TestDesignKitBlocks)
#include "tst_design_kit_blocks.moc"
