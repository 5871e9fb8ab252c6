// Labels built to hurt the renderers (the print queue is outside input): each one either
// renders within the label's bounds or fails with a clear message, never crashes, and never
// holds the event loop while the PDF or the bitmap is drawn, so the print paths' time limits
// can end the wait.
#include "label_test_support.h"
#include "pdf_probe.h"
#include "rendering/canvas_render_limit.h"
#include "rendering/template_canvas_renderer.h"
#include "rendering/template_renderer.h"
#include "support/loop_watch.h"
#include "utils/work_pools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThreadPool>
#include <QtTest>


using namespace qv;
using namespace qv::test;

namespace {

constexpr double kLabelW = 62;
constexpr double kLabelH = 29;

TemplatePayload payloadOf(const QJsonArray &elements, const QJsonObject &fields, double heightMm = kLabelH)
{
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = kLabelW;
    t.heightMm = heightMm;
    t.layoutJson = QJsonObject{{"canvas_mode", "absolute"}, {"elements", elements}};
    p.templateInfo = t;
    p.fields = fields;
    return p;
}

QJsonObject textElement(double fontSize, double w = kLabelW, double h = kLabelH)
{
    return QJsonObject{{"type", "text"}, {"x", 0}, {"y", 0}, {"w", w}, {"h", h}, {"field", "a"}, {"font_size", fontSize}};
}

QJsonArray repeated(const QJsonObject &element, int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(element);
    return out;
}

template<typename T>
struct Outcome
{
    std::optional<T> value;
    QString error;
    qint64 worstGapMs = 0;
};

// The task's result or failure, and the event loop's longest stall until it came.
template<typename T>
Outcome<T> run(QCoro::Task<T> task, LoopWatch &watch)
{
    Outcome<T> out;
    try {
        out.value = qv::test::waitFor(std::move(task));
    } catch (const std::exception &e) {
        out.error = QString::fromUtf8(e.what());
    }
    out.worstGapMs = watch.worstGapMs();
    return out;
}

// The event loop's budget; the sanitizer build runs the same code several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kMaxGapMs = 200;
#else
constexpr qint64 kMaxGapMs = 50;
#endif

} // namespace

class TstHostileLabels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Fonts and the barcode encoder once, so the first row measures only itself.
        const TemplatePayload warm = payloadOf({textElement(9)}, {{"a", "x"}});
        qv::test::waitFor(TemplateRenderer::renderPdf(warm, std::nullopt, std::nullopt, false, 0, 0));
    }

    void boundedOrRefused_data()
    {
        QTest::addColumn<QJsonArray>("elements");
        QTest::addColumn<QJsonObject>("fields");
        QTest::addColumn<QString>("refusal"); // empty: the label renders
        QTest::addColumn<bool>("inked");      // the rendered label shows something dark

        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("font above the engines' limit")
            << QJsonArray{textElement(7000)} << QJsonObject{{"a", "H"}} << QString() << true;
        QTest::newRow("absurd font size") << QJsonArray{textElement(1e300)} << QJsonObject{{"a", "H"}} << QString() << true;
        QTest::newRow("emoji at 4000 pt") << QJsonArray{textElement(4000)} << QJsonObject{{"a", emoji}} << QString() << true;
        QTest::newRow("many emoji at 2000 pt")
            << QJsonArray{textElement(2000)} << QJsonObject{{"a", emoji.repeated(40)}} << QString() << true;

        const QString longText = QStringLiteral("palavra ").repeated(2500); // 20,000 characters
        QJsonObject twoLines = textElement(9, 40);
        twoLines.insert(u"max_lines", 2);
        QTest::newRow("20,000 characters in two lines")
            << QJsonArray{twoLines} << QJsonObject{{"a", longText}} << QString() << true;
        QTest::newRow("20,000 characters in a narrow box")
            << QJsonArray{textElement(9, 3)} << QJsonObject{{"a", longText}} << QString() << true;
        QTest::newRow("200,000 characters") << QJsonArray{twoLines} << QJsonObject{{"a", longText.repeated(10)}}
                                            << QStringLiteral("at most 20000 can be drawn") << false;
        QJsonObject cut = twoLines;
        cut.insert(u"max_chars", 100);
        QTest::newRow("200,000 characters cut to 100")
            << QJsonArray{cut} << QJsonObject{{"a", longText.repeated(10)}} << QString() << true;

        QJsonArray manyItems;
        for (int i = 0; i < 5001; ++i)
            manyItems.append(i);
        QJsonObject threeItems = twoLines;
        threeItems.insert(u"max_items", 3);
        QTest::newRow("list of 5,001 items")
            << QJsonArray{threeItems} << QJsonObject{{"a", manyItems}} << QStringLiteral("at most 5000 can be shown") << false;
        manyItems.removeLast();
        QTest::newRow("list of 5,000 items") << QJsonArray{threeItems} << QJsonObject{{"a", manyItems}} << QString() << true;

        const QJsonObject small = textElement(6, 10, 3);
        QTest::newRow("2,000 elements") << repeated(small, 2000) << QJsonObject{{"a", "x"}} << QString() << true;
        QJsonArray tooMany = repeated(small, 2001);
        QTest::newRow("2,001 elements") << tooMany << QJsonObject{{"a", "x"}} << QStringLiteral("at most 2000 can be drawn")
                                        << false;
        QTest::newRow("100,000 elements") << repeated(small, 100000) << QJsonObject{{"a", "x"}}
                                          << QStringLiteral("at most 2000 can be drawn") << false;
        tooMany = repeated(small, 2000);
        for (int i = 0; i < 3000; ++i)
            tooMany.append(i); // entries that are not objects are no elements
        QTest::newRow("2,000 elements among other entries") << tooMany << QJsonObject{{"a", "x"}} << QString() << true;

        const QJsonObject qr{{"type", "barcode"}, {"x", 0}, {"y", 0}, {"w", 29}, {"h", 29}, {"field", "a"}, {"symbology", "QR"}};
        QTest::newRow("QR codes of 5,000 digits")
            << repeated(qr, 5) << QJsonObject{{"a", QStringLiteral("1234567890").repeated(500)}} << QString() << true;
    }

    void boundedOrRefused()
    {
        QFETCH(QJsonArray, elements);
        QFETCH(QJsonObject, fields);
        QFETCH(QString, refusal);
        QFETCH(bool, inked);
        const TemplatePayload payload = payloadOf(elements, fields);

        {
            LoopWatch watch;
            const auto pdf = run(TemplateRenderer::renderPdf(payload, std::nullopt, std::nullopt, false, 0, 0), watch);
            QVERIFY2(pdf.worstGapMs <= kMaxGapMs, qPrintable(QStringLiteral("PDF: event loop held %1 ms").arg(pdf.worstGapMs)));
            QVERIFY2(refusal.isEmpty() ? bool(pdf.value) : pdf.error.contains(refusal), qPrintable(pdf.error));
            if (pdf.value) {
                QVERIFY(pdf.value->startsWith("%PDF"));
                const QImage page = PdfProbe(*pdf.value).raster(72);
                QCOMPARE(darkCount(page, page.rect()) > 0, inked);
            }
        }
        {
            LoopWatch watch;
            const auto bitmap = run(TemplateCanvasRenderer::render(payload, 300, std::nullopt, false, 0, 1.5, 1.5, 0, kLabelW),
                                    watch);
            QVERIFY2(bitmap.worstGapMs <= kMaxGapMs,
                     qPrintable(QStringLiteral("bitmap: event loop held %1 ms").arg(bitmap.worstGapMs)));
            QVERIFY2(refusal.isEmpty() ? bool(bitmap.value) : bitmap.error.contains(refusal), qPrintable(bitmap.error));
            if (bitmap.value) {
                QCOMPARE(bitmap.value->widthPx, 732);
                const QImage image = imageOf(*bitmap.value);
                QCOMPARE(darkCount(image, image.rect()) > 0, inked);
            }
        }
    }

    // A glyph is never drawn larger than the label: a huge "H" fills at most the label's height.
    void hugeFontFitsTheLabel()
    {
        const TemplatePayload payload = payloadOf({textElement(5000, 200)}, {{"a", "H"}});
        const QImage image = imageOf(
            qv::test::waitFor(TemplateCanvasRenderer::render(payload, 300, std::nullopt, false, 0, 0, 0, 0, kLabelW)));
        int top = image.height(), bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            if (darkCount(image, QRect(0, y, image.width(), 1)) > 0) {
                top = std::min(top, y);
                bottom = y;
            }
        }
        QVERIFY(bottom >= 0);
        // Cap height of a glyph of the label's own height: more than a third of it, inside it.
        QVERIFY2(bottom - top > image.height() / 3, qPrintable(QString::number(bottom - top)));
    }

    // A large emoji in the PDF is painted from a smaller face and scaled up: it lands where,
    // and as large as, the glyph itself would be.
    void largeEmojiKeepsItsBox()
    {
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        auto inkedBox = [&](double fontPt) {
            QJsonObject e = textElement(fontPt, kLabelW, 100);
            e.insert(u"x", 5);
            e.insert(u"y", 10);
            const QByteArray pdf = qv::test::waitFor(
                TemplateRenderer::renderPdf(payloadOf({e}, {{"a", emoji}}, 100), std::nullopt, std::nullopt, false, 0, 0));
            const QImage page = PdfProbe(pdf).raster(72).convertToFormat(QImage::Format_RGB32);
            QRect box;
            for (int y = 0; y < page.height(); ++y)
                for (int x = 0; x < page.width(); ++x)
                    if (page.pixel(x, y) != qRgb(255, 255, 255))
                        box |= QRect(x, y, 1, 1);
            return box;
        };
        const QRect small = inkedBox(30);  // drawn as it is
        const QRect large = inkedBox(120); // drawn from a smaller face
        QVERIFY(!small.isEmpty() && !large.isEmpty());
        QVERIFY2(qAbs(large.width() - 4 * small.width()) <= 8,
                 qPrintable(QStringLiteral("%1 vs %2").arg(large.width()).arg(small.width())));
        QVERIFY2(qAbs(large.height() - 4 * small.height()) <= 8,
                 qPrintable(QStringLiteral("%1 vs %2").arg(large.height()).arg(small.height())));
        // Its place from the element's corner (5 mm, 10 mm) grows with the glyph, too.
        const double x0 = 5 * 72 / 25.4, y0 = 10 * 72 / 25.4;
        QVERIFY2(qAbs((large.left() - x0) - 4 * (small.left() - x0)) <= 8,
                 qPrintable(QStringLiteral("%1 vs %2").arg(large.left()).arg(small.left())));
        QVERIFY2(qAbs((large.top() - y0) - 4 * (small.top() - y0)) <= 8,
                 qPrintable(QStringLiteral("%1 vs %2").arg(large.top()).arg(small.top())));
    }

    // The time limit of the bitmap paths ends the wait while the render still runs.
    void timeLimitEndsTheWait()
    {
        const QJsonObject qr{{"type", "barcode"}, {"x", 0}, {"y", 0}, {"w", 29}, {"h", 29}, {"field", "a"}, {"symbology", "QR"}};
        const TemplatePayload payload = payloadOf(repeated(qr, 10), {{"a", QStringLiteral("1234567890").repeated(500)}});
        LoopWatch watch;
        QString error;
        try {
            qv::test::waitFor(
                renderCanvasWithin(std::chrono::milliseconds(20), payload, 300, std::nullopt, false, 0, 1.5, 1.5, 0, kLabelW));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.startsWith(QStringLiteral("timed out")), qPrintable(error));
        QVERIFY(watch.worstGapMs() <= kMaxGapMs);
        // The abandoned render runs on by itself: let it end, so nothing is pending at exit.
        WorkPools::pool(WorkPool::label)->waitForDone();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TstHostileLabels)
#include "tst_hostile_labels.moc"
