// The PDF renderer, read back with poppler-utils: page sizes, word positions under rescaling,
// rotation and margins, embedded fonts, pixels, and barcodes decoded by ZXing.
// JSON fixtures write colours without the hash sign: moc misreads one inside a raw string.
#include "label_test_support.h"
#include "pdf_probe.h"
#include "rendering/label_fonts.h"
#include "rendering/legacy_template_adapter.h"
#include "rendering/logo_fetch.h"
#include "rendering/template_renderer.h"
#include "utils/console.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

// Lines the code under test logs, kept in a global because the console sink is a plain function.
// init() empties it before each test and each data row, so a match can't come from an earlier
// rendering.
QStringList g_console;
void captureConsole(const QString &line) { g_console << line; }
QString console() { return g_console.join(QLatin1Char('\n')); }

// Builds the smallest payload the renderer accepts: one template of w by h millimetres with the
// given elements, plus field values. An empty logo leaves companyLogoUrl unset rather than set to
// an empty string.
TemplatePayload payloadOf(double w, double h, const QByteArray &elementsJson, const QByteArray &fieldsJson = "{}",
                          const QString &logo = QString(), bool relative = false)
{
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = w;
    t.heightMm = h;
    QJsonObject layout;
    layout.insert(u"canvas_mode", relative ? u"relative"_qs : u"absolute"_qs);
    const QJsonDocument doc = QJsonDocument::fromJson(elementsJson);
    // A malformed fixture would otherwise become an empty element list, and every check that
    // something is not drawn would then pass. qFatal stops the whole run instead.
    if (!doc.isArray())
        qFatal("bad fixture: %s", elementsJson.constData());
    layout.insert(u"elements", doc.array());
    t.layoutJson = layout;
    p.templateInfo = t;
    // Field JSON gets no such check: a typing error here yields an empty object, so the elements
    // find no values.
    p.fields = QJsonDocument::fromJson(fieldsJson).object();
    if (!logo.isEmpty())
        p.companyLogoUrl = logo;
    return p;
}

// Tests fill this by position, so the member order matters: height comes before width, and bottom
// before top. {150.0, 93.0, true, 0, 0} asks for a page 93 mm wide and 150 mm high, turned.
struct Target
{
    std::optional<double> height;
    std::optional<double> width;
    bool rotate = false;
    double bottom = 0;
    double top = 0;
};

QByteArray pdfOf(const TemplatePayload &p, const Target &t = {})
{
    // An exception from the renderer has to come out of this call, since failures() and
    // noTemplate() catch it from here.
    return runTask(TemplateRenderer::renderPdf(p, t.height, t.width, t.rotate, t.bottom, t.top));
}

// The data tables hold plain doubles, so 0 stands there for "no target" and becomes nullopt here.
std::optional<double> opt(double v) { return v > 0 ? std::optional<double>(v) : std::nullopt; }

// Shared by pageSize() and wordPositions(). The latter's expected values derive from the 10 mm, 5
// mm and 10 pt given here, so a change here has to be carried into its rows.
const QByteArray kWordAt10x5 = R"([{"type":"text","x":10,"y":5,"w":40,"h":8,"field":"a","font_size":10}])";

} // namespace

// Most tests follow one path: payloadOf() builds the input, pdfOf() renders it, and PdfProbe reads
// the result back. Layouts are in millimetres while page sizes and word boxes are in points, so
// pt() converts the expected values. Pages are mostly rasterised at 254 dpi, which makes 10 pixels
// per millimetre and lets pixel coordinates be read as tenths of a millimetre.
class TstTemplateRendererPdf : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { setConsoleSink(&captureConsole); }
    void init() { g_console.clear(); }

    void pageSize_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("targetW");
        QTest::addColumn<double>("targetH");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<double>("margin"); // top and bottom
        QTest::addColumn<double>("pageW");  // mm
        QTest::addColumn<double>("pageH");
        QTest::newRow("template size") << 62.0 << 29.0 << 0.0 << 0.0 << false << 0.0 << 62.0 << 29.0;
        // With only a width given, the height follows at the same scale: 100 / 62 * 29 is about
        // 46.8 mm.
        QTest::newRow("target width keeps proportions")
            << 62.0 << 29.0 << 100.0 << 0.0 << false << 0.0 << 100.0 << 100.0 / 62 * 29;
        // With both targets given, the page takes exactly that size, even though 102 x 152 has
        // other proportions than 62 x 29.
        QTest::newRow("both targets") << 62.0 << 29.0 << 102.0 << 152.0 << false << 0.0 << 102.0 << 152.0;
        QTest::newRow("rotated") << 100.0 << 62.0 << 0.0 << 0.0 << true << 0.0 << 62.0 << 100.0;
        // The margin is added at both ends: 29 + 3 + 3 = 35 mm.
        QTest::newRow("roll margins") << 62.0 << 29.0 << 0.0 << 0.0 << false << 3.0 << 62.0 << 35.0;
        // The target width applies to the turned page. A 100 x 62 template turned is already 62
        // wide, so the scale is 1 and the length is 100 + 3 + 3 = 106 mm.
        QTest::newRow("rotated roll margins") << 100.0 << 62.0 << 62.0 << 0.0 << true << 3.0 << 62.0 << 106.0;
    }
    void pageSize()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(double, targetW);
        QFETCH(double, targetH);
        QFETCH(bool, rotate);
        QFETCH(double, margin);
        QFETCH(double, pageW);
        QFETCH(double, pageH);
        const PdfProbe pdf(
            pdfOf(payloadOf(w, h, kWordAt10x5, R"({"a":"x"})"), {opt(targetH), opt(targetW), rotate, margin, margin}));
        const QSizeF size = pdf.pageSize();
        // Half a point is about 0.18 mm: enough for rounding, far too little to hide a lost 3 mm
        // margin or swapped sides.
        QVERIFY2(qAbs(size.width() - pt(pageW)) <= 0.5, qPrintable(QString::number(size.width())));
        QVERIFY2(qAbs(size.height() - pt(pageH)) <= 0.5, qPrintable(QString::number(size.height())));
    }

    void fontsEmbedded()
    {
        const PdfProbe pdf(pdfOf(payloadOf(62, 29, R"([
            {"type":"text","x":1,"y":1,"w":60,"h":5,"field":"a"},
            {"type":"text","x":1,"y":8,"w":60,"h":5,"field":"a","bold":true},
            {"type":"text","x":1,"y":15,"w":60,"h":5,"field":"a","italic":true}])",
                                           R"({"a":"Porta"})")));
        const QString fonts = pdf.fonts();
        for (const char *face : {"Roboto-Regular", "Roboto-Bold", "Roboto-Italic"}) {
            // Embedded subsets are listed with a tag before the name, as in ABCDEF+Roboto-Bold, so
            // the face is looked for anywhere in the line.
            const QStringList lines = fonts.split(QLatin1Char('\n')).filter(QString::fromLatin1(face));
            QVERIFY2(!lines.isEmpty(), qPrintable(fonts));
            QVERIFY2(lines.first().contains(u" yes "_qs), qPrintable(lines.first())); // embedded
        }
    }

    // Emoji fall back to the embedded colour emoji font; the text around them stays Roboto.
    void emojiFallback()
    {
        // Checked first so that fonts that fail to load show up here, not later as a puzzling
        // count of coloured pixels.
        QVERIFY(LabelFonts::ensureLoaded());
        const PdfProbe pdf(pdfOf(payloadOf(62, 29, R"([{"type":"text","x":1,"y":1,"w":60,"h":8,"field":"a","font_size":12}])",
                                           QJsonDocument(QJsonObject{{"a", u"Pe\u00e7a \U0001F697 ok"_qs}}).toJson())));
        QVERIFY2(pdf.text().contains(u"Pe\u00e7a"_qs), qPrintable(pdf.text()));
        // The emoji (drawn as an image: the colour font has no outlines to embed) sits between
        // the two words and is coloured.
        const auto before = pdf.word(u"Pe\u00e7a"_qs);
        const auto after = pdf.word(u"ok"_qs);
        QVERIFY(before && after);
        const QImage img = pdf.raster(254);
        // Word boxes are in points, 72 to the inch, so at 254 dpi one point is about 3.53 pixels.
        const double pxPerPt = 254 / 72.0;
        int coloured = 0;
        // Only the gap between the two words is scanned. Two pixels are left out at each side so
        // that the edges of the neighbouring letters don't count.
        for (int y = int(before->box.top() * pxPerPt); y < int(before->box.bottom() * pxPerPt); ++y)
            for (int x = int(before->box.right() * pxPerPt) + 2; x < int(after->box.left() * pxPerPt) - 2; ++x) {
                const QColor c = img.pixelColor(x, y);
                // Black text and its smoothed edges are grey, with red, green and blue nearly
                // equal. A difference above 60 therefore means real colour.
                coloured += (qAbs(c.red() - c.blue()) > 60 || qAbs(c.red() - c.green()) > 60) ? 1 : 0;
            }
        // At 12 pt an emoji is roughly 42 pixels high here, well over a thousand pixels in area,
        // so 100 is a low floor that still rules out stray ones.
        QVERIFY2(coloured > 100, qPrintable(QString::number(coloured)));
        // For a look by eye: the variable holds a file path, and what is saved there is the
        // rasterised page, in the image format its extension names.
        if (qEnvironmentVariableIsSet("QV_KEEP_PDF"))
            img.save(qEnvironmentVariable("QV_KEEP_PDF"));
    }

    // Word positions: plain, rescaled by a target width, lowered by the top margin.
    void wordPositions_data()
    {
        QTest::addColumn<double>("targetW");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("x");    // mm, left edge of the word
        QTest::addColumn<double>("y");    // mm, the text line's top
        QTest::addColumn<double>("size"); // pt, font size seen as word height ratio
        QTest::newRow("plain") << 0.0 << 0.0 << 10.0 << 5.0 << 10.0;
        // 124 / 62 = 2, so the position and the font size both double, not just the page.
        QTest::newRow("scaled x2") << 124.0 << 0.0 << 20.0 << 10.0 << 20.0;
        // The word moves down by the top margin alone, 5 + 3 = 8 mm, while its x and size stay as
        // they were.
        QTest::newRow("top margin 3") << 0.0 << 3.0 << 10.0 << 8.0 << 10.0;
    }
    void wordPositions()
    {
        QFETCH(double, targetW);
        QFETCH(double, top);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, size);
        const PdfProbe pdf(
            pdfOf(payloadOf(62, 29, kWordAt10x5, R"({"a":"Hello"})"), {std::nullopt, opt(targetW), false, top, top}));
        const auto word = pdf.word(u"Hello"_qs);
        QVERIFY(word);
        // The tolerance grows with the font size, as does the small gap between a letter's origin
        // and its ink: 2 pt at size 10, 4 pt at size 20.
        QVERIFY2(qAbs(word->box.left() - pt(x)) < 0.2 * size, qPrintable(QString::number(word->box.left())));
        // The word's box (the font's ascent to descent, about 1.17 of the size) starts at the
        // line top.
        QVERIFY2(word->box.top() >= pt(y) - 0.5 && word->box.top() < pt(y) + 0.2 * size,
                 qPrintable(QString::number(word->box.top())));
        // In the doubled row the expected height is 23.4 pt, give or take 2. Text left at 10 pt on
        // the enlarged page would measure about 11.7 and fail.
        QVERIFY2(qAbs(word->box.height() - 1.17 * size) < 0.1 * size, qPrintable(QString::number(word->box.height())));
        if (targetW > 0)
            QVERIFY(console().contains(u"[tpr] rescaled layout: 62×29mm → 124×58mm (scale=2.000)"_qs));
        // The message names the top margin, but its new height counts both: 29 + 3 + 3 = 35 mm.
        if (top > 0)
            QVERIFY(console().contains(u"[tpr] applied top margin 3.0mm (canvas height 29.0mm → 35.0mm)"_qs));
    }

    // A quarter turn clockwise: the template's top edge runs down the right side of the page and
    // its x runs down the page; the roll's margins lengthen the page, never shift it sideways.
    void rotationAndMargins_data()
    {
        QTest::addColumn<double>("margin");
        QTest::newRow("no margins") << 0.0;
        QTest::newRow("roll margins") << 3.0;
    }
    void rotationAndMargins()
    {
        QFETCH(double, margin);
        // 100 x 62 mm template: a block in its top-left corner and a word at (10, 5).
        const TemplatePayload p = payloadOf(100, 62, R"([
            {"type":"rect","x":0,"y":0,"w":20,"h":10,"fill":"000000"},
            {"type":"text","x":30,"y":5,"w":60,"h":10,"field":"a","font_size":10}])",
                                            R"({"a":"Hello"})");
        const PdfProbe pdf(pdfOf(p, {std::nullopt, std::nullopt, true, margin, margin}));
        const QSizeF page = pdf.pageSize();
        QVERIFY(qAbs(page.width() - pt(62)) <= 0.5);
        // The margins lengthen the page only: 100 mm without them, 106 mm with 3 mm at each end.
        // The width stays at the template's height of 62 mm.
        QVERIFY(qAbs(page.height() - pt(100 + 2 * margin)) <= 0.5);
        QVERIFY(console().contains(
            u"[tpr] rotated 90° CW: stack %1×62.0mm in page 62.0×%1mm"_qs.arg(QString::number(100 + 2 * margin, 'f', 1))));

        // 10 px per mm. Template (x, y) lands at page (62 - y, margin + x).
        const QImage img = pdf.raster(254);
        // Without an image, the checks below that a pixel is not dark would prove nothing.
        QVERIFY(!img.isNull());
        // Label point (10, 5) lands at page x 62 - 5 = 57 mm, pixel 570, and page y margin + 10,
        // which is pixel 130 with a 3 mm margin.
        QVERIFY(isDark(img, 620 - 50, int((margin + 10) * 10)));   // inside the block
        // Label x 25, beyond the block's width. A block turned the wrong way round or left
        // unturned would not pass all three of these checks.
        QVERIFY(!isDark(img, 620 - 50, int((margin + 25) * 10)));  // past its 20 mm
        QVERIFY(!isDark(img, 620 - 150, int((margin + 10) * 10))); // past its 10 mm
        if (margin > 0) {
            // These two probes sit half a millimetre either side of the margin's edge, so a block
            // shifted by even one millimetre fails one of them.
            QVERIFY(!isDark(img, 620 - 50, int(margin * 10) - 5));  // the top margin stays white
            QVERIFY(isDark(img, 620 - 50, int(margin * 10) + 5));   // the block starts right after it
            QVERIFY(isDark(img, 620 - 5, int((margin + 10) * 10))); // and reaches the right edge
        }
        // The rotated word is found along the page's length, beginning margin + 30 mm down.
        const auto word = pdf.word(u"Hello"_qs);
        QVERIFY(word);
        QVERIFY2(qAbs(word->box.top() - pt(margin + 30)) < 3, qPrintable(QString::number(word->box.top())));
        // The top of the text line, label y 5, becomes the word's right edge at page x 62 - 5 = 57
        // mm. The upper bound allows half a point of rounding; the lower one, 52 mm, keeps the
        // word next to that edge.
        QVERIFY2(word->box.right() <= pt(62 - 5) + 0.5 && word->box.right() > pt(62 - 10),
                 qPrintable(QString::number(word->box.right())));
    }

    // With the printer's unprintable margins the label is fitted inside the printable area and
    // centred there, on a page of the same size; without margins nothing moves.
    void printableArea_data()
    {
        QTest::addColumn<double>("pad");
        QTest::newRow("die-cut") << 0.0;
        QTest::newRow("roll with pads") << 3.0;
    }
    void printableArea()
    {
        QFETCH(double, pad);
        const TemplatePayload p = payloadOf(62, 29, R"([
            {"type":"rect","x":0,"y":0,"w":4,"h":4,"fill":"000000"},
            {"type":"rect","x":58,"y":25,"w":4,"h":4,"fill":"000000"}])");
        // By the checks below, this is 1.5 mm at the left and right and 3 mm at the top and
        // bottom.
        const PageMargins margins{1.5, 3, 1.5, 3};
        const PdfProbe pdf(
            runTask(TemplateRenderer::renderPdf(p, std::nullopt, std::nullopt, false, pad, pad, std::optional(margins))));
        // Fitting shrinks the label, not the paper: the page keeps the size it has without printer
        // margins.
        QVERIFY(qAbs(pdf.pageSize().width() - pt(62)) <= 0.5);
        QVERIFY(qAbs(pdf.pageSize().height() - pt(29 + 2 * pad)) <= 0.5);
        // 10 px per mm. The label's slot is (0, pad)–(62, pad + 29); what is printable of it
        // is (1.5, max(3, pad))–(60.5, min(26, pad + 29) ...) and the label is scaled into it.
        const double top = std::max(3.0, pad), bottom = std::min(29 + 2 * pad - 3, pad + 29);
        // The tighter direction sets the scale. With no pad, height rules: (26 - 3) / 29 is about
        // 0.79, against 59 / 62, about 0.95. With a 3 mm pad, the roll's own margins already cover
        // the printer's, the height fits at 1, and width rules at 0.95.
        const double fit = std::min(59 / 62.0, (bottom - top) / 29);
        // The scaled label is centred in both directions. Without a pad, its left edge is near 6.4
        // mm and its top at 3 mm; with one, they are at 1.5 mm and about 3.7 mm.
        const double left = 31 - 31 * fit, labelTop = (top + bottom) / 2 - 14.5 * fit;
        const QImage img = pdf.raster(254);
        const auto dark = [&](double xMm, double yMm) { return isDark(img, int(xMm * 10), int(yMm * 10)); };
        // Probes stand 0.3 mm, or 3 pixels, inside the expected corner, and the later ones the
        // same distance outside, so both position and scale are pinned down from two opposite
        // corners.
        QVERIFY(dark(left + 0.3, labelTop + 0.3));                            // the first square's corner
        QVERIFY(dark(62 - left - 0.3, labelTop + 29 * fit - 0.3));            // the second's
        QVERIFY(!dark(left - 0.3, labelTop + 1) && !dark(1.2, labelTop + 1)); // nothing left of it
        QVERIFY(!dark(left + 1, labelTop - 0.3));                             // nor above
        QCOMPARE(g_console.filter(u"[tpr] fitted into the printable area (margins 1.5/3/1.5/3mm)"_qs).size(), 1);

        // The second rendering must be judged on its own log lines, so those of the first are
        // dropped.
        g_console.clear();
        // Default margins are passed here as a value, not left out, and must still count as no
        // margins: the square starts right in the label's corner and no fitting is logged.
        const PdfProbe plain(runTask(TemplateRenderer::renderPdf(p, std::nullopt, std::nullopt, false, pad, pad, PageMargins{})));
        QVERIFY(isDark(plain.raster(254), 2, int(pad * 10) + 2));
        QVERIFY(g_console.filter(u"fitted into the printable area"_qs).isEmpty());
    }

    // A relative layout on a resized, turned page spreads over the label as it is drawn
    // (unrotated): x 0.5 sits half-way down the page's length.
    void relativeLayoutRotatedAndScaled()
    {
        const TemplatePayload p = payloadOf(100, 62, R"([{"type":"rect","x":0.5,"y":0,"w":0.1,"h":0.1,"fill":"000000"}])", "{}",
                                            QString(), true);
        // The targets describe the turned page. Its height 150 comes from the template's width,
        // 150 / 100, and its width from the template's height, 93 / 62; both give 1.5.
        const PdfProbe pdf(pdfOf(p, {150.0, 93.0, true, 0, 0})); // page 93 x 150, scale 1.5
        const QImage img = pdf.raster(254);
        // Expect the block at label x 75..90 mm (page y), label y 0..9.3 mm (page x 93 - y).
        QVERIFY(isDark(img, 930 - 40, 800));
        // Label x 70 and 95 mm lie either side of the block's 75 to 90, and the last probe, at
        // label y 12 mm, is below its 9.3. Fractions taken of the turned page's sides would put
        // the block elsewhere.
        QVERIFY(!isDark(img, 930 - 40, 700));
        QVERIFY(!isDark(img, 930 - 40, 950));
        QVERIFY(!isDark(img, 930 - 120, 800));
    }

    void relativeLayoutClampsAndRel()
    {
        const TemplatePayload p = payloadOf(60, 30, R"([
            {"type":"rect","x":-0.2,"y":0,"w":0.1,"h":0.5,"fill":"000000"},
            {"type":"rect","x":1.4,"y":0.6,"w":0.1,"h":0.3,"fill":"000000"}])",
                                            "{}", QString(), true);
        const QImage img = PdfProbe(pdfOf(p)).raster(254);
        // Clamped, the block covers 0 to 6 mm across and 0 to 15 mm down, and this pixel is at (3,
        // 5) mm. Unclamped it would lie from -12 to -6 mm, off the page.
        QVERIFY(isDark(img, 30, 50)); // x -0.2 is clamped to 0
        // Rounding may cost a pixel of the 600. The width is checked so that the count below
        // really covers the page.
        QVERIFY(img.width() >= 599);
        // The second block spans 18 to 27 mm down, pixel rows 180 to 270, so this strip would
        // catch it if it were pulled back onto the page.
        QCOMPARE(darkCount(img, QRect(0, 200, 600, 100)), 0); // x 1.4 is clamped to 1: drawn at the right edge, clipped
        // This canvas is absolute, and a single element asks for fractions through "rel". Only the
        // JSON boolean true does so.
        const TemplatePayload q = payloadOf(60, 30, R"([
            {"type":"rect","x":0.5,"y":0.5,"w":0.5,"h":0.5,"rel":true,"fill":"000000"},
            {"type":"rect","x":0.5,"y":0.5,"w":0.5,"h":0.5,"rel":"true","fill":"000000"}])");
        const QImage img2 = PdfProbe(pdfOf(q)).raster(254);
        // Half of 60 x 30 puts the converted block's corner at (30, 15) mm; this pixel is at (45,
        // 22) mm.
        QVERIFY(isDark(img2, 450, 220)); // converted: 30..60 x 15..30 mm
        QVERIFY(!isDark(img2, 20, 20));  // "rel" as text converts nothing: 0.5 mm squares
    }

    void textLayout()
    {
        const QByteArray fields = R"({"t":"um dois tres quatro cinco seis sete oito nove dez onze doze"})";
        // Wrapping at the box width: several lines.
        const PdfProbe wrapped(
            pdfOf(payloadOf(62, 40, R"([{"type":"text","x":2,"y":2,"w":30,"h":30,"field":"t","font_size":10}])", fields)));
        // On one line both words would share the same top. More than 10 pt apart means that the
        // last word has wrapped below the first.
        QVERIFY(wrapped.word(u"doze"_qs)->box.top() > wrapped.word(u"um"_qs)->box.top() + 10);
        for (const PdfWord &w : wrapped.words())
            QVERIFY2(w.box.right() <= pt(32) + 1, qPrintable(w.text));
        // At most "max_lines" lines: the rest is clipped.
        const PdfProbe limited(pdfOf(payloadOf(
            62, 40, R"([{"type":"text","x":2,"y":2,"w":30,"h":30,"field":"t","font_size":10,"max_lines":1}])", fields)));
        QVERIFY(limited.word(u"um"_qs));
        // The words past the limit must be gone from the PDF's text too, not merely covered.
        QVERIFY(!limited.word(u"doze"_qs));
        // Right alignment puts the word's right edge on the box's.
        const PdfProbe right(pdfOf(
            payloadOf(62, 20, R"([{"type":"text","x":2,"y":2,"w":50,"h":10,"field":"a","align":"right"}])", R"({"a":"Fim"})")));
        // The box runs from 2 to 2 + 50 = 52 mm.
        QVERIFY(qAbs(right.word(u"Fim"_qs)->box.right() - pt(52)) < 1);
        // The comparison is exact: "Center" is left-aligned.
        const PdfProbe center(pdfOf(
            payloadOf(62, 20, R"([{"type":"text","x":2,"y":2,"w":50,"h":10,"field":"a","align":"Center"}])", R"({"a":"Fim"})")));
        QVERIFY(qAbs(center.word(u"Fim"_qs)->box.left() - pt(2)) < 1);
        // Letter spacing widens the word.
        const PdfProbe plain(
            pdfOf(payloadOf(62, 20, R"([{"type":"text","x":2,"y":2,"w":58,"h":10,"field":"a"}])", R"({"a":"ABCDEF"})")));
        const PdfProbe spaced(pdfOf(payloadOf(
            62, 20, R"([{"type":"text","x":2,"y":2,"w":58,"h":10,"field":"a","letter_spacing":"2"}])", R"({"a":"ABCDEF"})")));
        // Wide spacing can make the text extractor split a word into several, so the edge is taken
        // over all words instead of looking the word up.
        auto rightEdge = [](const PdfProbe &pdf) {
            double right = 0;
            for (const PdfWord &w : pdf.words())
                right = std::max(right, w.box.right());
            return right;
        };
        QVERIFY(plain.word(u"ABCDEF"_qs));
        // Six letters have five gaps, so 2 pt each adds 10 pt; 8 leaves room for rounding. The
        // spacing is given as the text "2" and still counts, unlike a "font_size" given as text,
        // which failures() expects to be refused.
        QVERIFY2(rightEdge(spaced) > rightEdge(plain) + 8, qPrintable(QString::number(rightEdge(spaced))));
        // Hidden when empty; "bold" as text is not bold.
        const PdfProbe hidden(pdfOf(
            payloadOf(62, 20, R"([{"type":"text","x":2,"y":2,"w":58,"h":10,"field":"none","prefix":"Ref: ","hide_if_empty":true},
            {"type":"text","x":2,"y":10,"w":58,"h":10,"field":"a","bold":"true"}])",
                      R"({"a":"ABC"})")));
        // The prefix goes away with the empty value; otherwise "Ref: " would be printed alone.
        QVERIFY(!hidden.text().contains(u"Ref"_qs));
        QVERIFY(!hidden.fonts().contains(u"Roboto-Bold"_qs));
    }

    // "letter_spacing" is extra points between letters: each glyph box of the word starts that
    // much later than without it.
    void letterSpacing_data()
    {
        QTest::addColumn<double>("spacing");
        QTest::addColumn<double>("fontSize");
        QTest::newRow("0.5 pt") << 0.5 << 10.0;
        QTest::newRow("0.4 pt") << 0.4 << 10.0;
        QTest::newRow("1 pt at 6 pt") << 1.0 << 6.0;
        QTest::newRow("0.5 pt at 14 pt") << 0.5 << 14.0;
    }
    void letterSpacing()
    {
        QFETCH(double, spacing);
        QFETCH(double, fontSize);
        // Ten equal letters give nine equal gaps, so the error in measuring the ends is spread
        // over nine.
        const QString word = u"HHHHHHHHHH"_qs;
        // Renders the word and returns its left and right ends. Without a value the key is left
        // out altogether, which gives the baseline to compare with.
        auto extent = [&](std::optional<double> s) {
            QJsonObject e{{"type", "text"}, {"x", 2}, {"y", 2}, {"w", 100}, {"h", 10}, {"field", "a"}, {"font_size", fontSize}};
            if (s)
                e.insert("letter_spacing", *s);
            const QByteArray elements = QJsonDocument(QJsonArray{e}).toJson();
            const PdfProbe pdf(pdfOf(payloadOf(120, 20, elements, QJsonDocument(QJsonObject{{"a", word}}).toJson())));
            // Starts from an impossible range that the first word replaces, then takes in every
            // piece, as spaced letters may be read back as several words.
            double left = 1e9, right = 0;
            for (const PdfWord &w : pdf.words()) {
                left = std::min(left, w.box.left());
                right = std::max(right, w.box.right());
            }
            return std::pair(left, right);
        };
        const auto [plainLeft, plainRight] = extent(std::nullopt);
        const auto [spacedLeft, spacedRight] = extent(spacing);
        // Spacing goes between letters, not before the first, so the left end must not move.
        QVERIFY(qAbs(spacedLeft - plainLeft) < 0.05);
        // Only the growth counts, so the letters' own widths cancel out. A spacing of 0.5 pt
        // should add 4.5 pt in all, and 4.5 / 9 gives 0.5 back.
        const double perGlyph = ((spacedRight - spacedLeft) - (plainRight - plainLeft)) / (word.size() - 1);
        // Spacing rounded to whole points would be off by at least 0.4 in the fractional rows and
        // fail.
        QVERIFY2(qAbs(perGlyph - spacing) <= 0.1, qPrintable(QString::number(perGlyph)));
    }

    void rectangles()
    {
        const PdfProbe pdf(pdfOf(payloadOf(50, 30, R"([
            {"type":"rect","x":5,"y":5,"w":20,"h":20,"fill":"FF0000"},
            {"type":"rect","x":30,"y":5,"w":15,"h":20,"stroke":"000","stroke_width":1},
            {"type":"rect","x":1,"y":26,"w":10,"h":3,"fill":"12345"},
            {"type":"rect","x":30,"y":26,"w":15,"h":3,"fill":"80000000"}])")));
        const QImage img = pdf.raster(254);
        const QColor red = img.pixelColor(150, 150);
        QVERIFY(red.red() > 240 && red.green() < 20 && red.blue() < 20);
        // The outline's left edge at x 30 mm is dark, while the middle at 37.5 mm stays white: a
        // stroke without a fill leaves the inside empty. The three-digit colour is accepted.
        QVERIFY(isDark(img, 300, 150));
        QVERIFY(!isDark(img, 375, 150));
        // Five digits make no valid colour, so the third rectangle draws nothing.
        QCOMPARE(img.pixelColor(50, 275), QColor(Qt::white));
        // Eight digits start with the opacity: 80 in hex is 128 of 255, so black over white gives
        // about 127, inside the 110 to 145 allowed.
        const QColor grey = img.pixelColor(375, 275); // half-transparent black on white
        QVERIFY2(grey.red() > 110 && grey.red() < 145, qPrintable(grey.name()));
    }

    void barcodesScan_data()
    {
        QTest::addColumn<QString>("symbology");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("decoded");
        QTest::addColumn<bool>("rotate");
        // Each symbology is scanned upright and turned, since bars must stay readable on a rotated
        // page as well.
        for (bool rotate : {false, true}) {
            const char *o = rotate ? " rotated" : "";
            QTest::addRow("code128%s", o) << "CODE128"
                                          << "P-000123" << int(ZXing::BarcodeFormat::Code128) << "P-000123" << rotate;
            // An empty symbology here means that the element gets no "symbology" key at all, which
            // must give Code 128.
            QTest::addRow("default%s", o) << ""
                                          << "ABC-42" << int(ZXing::BarcodeFormat::Code128) << "ABC-42" << rotate;
            // The hyphenated name is not taken as EAN-13. The value comes back with its 12 digits,
            // since Code 128 adds no visible check digit.
            QTest::addRow("ean13 hyphen is code128%s", o)
                << "EAN-13"
                << "590123412345" << int(ZXing::BarcodeFormat::Code128) << "590123412345" << rotate;
            QTest::addRow("code39%s", o) << "CODE39"
                                         << "PART42" << int(ZXing::BarcodeFormat::Code39) << "PART42" << rotate;
            // Lower case is accepted, and the 12 digits gain their check digit: 17 + 3 * 22 = 83,
            // and 7 more makes 90.
            QTest::addRow("ean13%s", o) << "ean13"
                                        << "590123412345" << int(ZXing::BarcodeFormat::EAN13) << "5901234123457" << rotate;
            QTest::addRow("qr%s", o) << "qr"
                                     << "https://example.com/p/1" << int(ZXing::BarcodeFormat::QRCode)
                                     << "https://example.com/p/1" << rotate;
        }
    }
    void barcodesScan()
    {
        QFETCH(QString, symbology);
        QFETCH(QString, value);
        QFETCH(int, format);
        QFETCH(QString, decoded);
        QFETCH(bool, rotate);
        QJsonObject e{{"type", "barcode"}, {"field", "v"}, {"x", 5}, {"y", 4}, {"w", 52}, {"h", 22}};
        if (!symbology.isEmpty())
            e.insert(u"symbology", symbology);
        const TemplatePayload p = payloadOf(62, 30, QJsonDocument(QJsonArray{e}).toJson(),
                                            QJsonDocument(QJsonObject{{"v", value}}).toJson());
        const PdfProbe pdf(pdfOf(p, {std::nullopt, std::nullopt, rotate, 0, 0}));
        // Comparing the whole list also fails on a second or false reading, not just on a missing
        // one.
        QCOMPARE(readBarcodes(pdf.raster(300), ZXing::BarcodeFormat(format)), QStringList{decoded});
        // For EAN-13 the printed line must hold all 13 digits in one piece, check digit included.
        // QR rows are left out of this check.
        if (format != int(ZXing::BarcodeFormat::QRCode))
            QVERIFY2(pdf.text().contains(decoded), qPrintable(pdf.text())); // the human-readable line
    }

    void rejectedBarcode()
    {
        const PdfProbe pdf(pdfOf(payloadOf(
            50, 20, R"([{"type":"barcode","symbology":"EAN13","field":"v","x":2,"y":2,"w":40,"h":10}])", R"({"v":"12AB5"})")));
        // A value the symbology can't encode doesn't stop the label: a mark is printed in place of
        // the barcode, whereas the faults in failures() throw.
        QVERIFY(pdf.text().contains(u"[barcode err]"_qs));
        // The expected text stops after the colon, so the wording of the reason that follows is
        // free to change.
        QVERIFY(console().contains(u"[tpr] barcode \"EAN13\" rejected value=\"12AB5\": "_qs));
    }

    void legacyLabel()
    {
        // The old format carries only label values and no template, so the page size and the
        // layout checked below come from the adapter.
        const auto p = LegacyTemplateAdapter::adapt(
            QJsonDocument::fromJson(
                R"({"labels":{"part_name":"Farol","parts_internal_id":"P-77","reference_codes":["A1","B2"]}})")
                .object());
        const PdfProbe pdf(pdfOf(*p));
        QVERIFY(qAbs(pdf.pageSize().height() - pt(110)) <= 0.5);
        // Reference codes arrive as a list and are printed on one line, joined by a bar.
        QVERIFY(pdf.text().contains(u"A1 | B2"_qs));
        QCOMPARE(readBarcodes(pdf.raster(300), ZXing::BarcodeFormat::Code128), QStringList{u"P-77"_qs});
    }

    void logo()
    {
        LocalHttpServer server;
        server.route("/logo.png", {200, squareLogoPng()});
        // Answers with success and a body that is no image, so the fault appears when decoding,
        // not when downloading. "/missing" has no route and covers the failed download.
        server.route("/text", {200, "not an image"});
        const QByteArray el = R"([{"type":"image","source":"company_logo","x":0,"y":0,"w":20,"h":20},
                                  {"type":"text","x":22,"y":2,"w":20,"h":5,"field":"a"}])";
        const QImage drawn = PdfProbe(pdfOf(payloadOf(40, 20, el, R"({"a":"Loja"})", server.url("/logo.png")))).raster(254);
        // The picture fills the 20 mm box: its middle at (10, 10) mm is dark, and (2, 2) mm near
        // the corner is still light.
        QVERIFY(isDark(drawn, 100, 100));
        QVERIFY(!isDark(drawn, 20, 20));
        QCOMPARE(server.hits("/logo.png"), 1);
        pdfOf(payloadOf(40, 20, el, R"({"a":"Loja"})", server.url("/logo.png")));
        QCOMPARE(server.hits("/logo.png"), 2); // the PDF path keeps no logo cache

        // Not an image, a failed download, a refused scheme: the label prints without the logo.
        for (const QString &url : {server.url("/text"), server.url("/missing"), u"file:///etc/hostname"_qs}) {
            const PdfProbe pdf(pdfOf(payloadOf(40, 20, el, R"({"a":"Loja"})", url)));
            QVERIFY2(pdf.text().contains(u"Loja"_qs), qPrintable(url));
            // The whole 20 x 20 mm logo box must stay blank, with no placeholder or error mark.
            // The text starts at 22 mm, outside it.
            QCOMPARE(darkCount(pdf.raster(254), QRect(0, 0, 200, 200)), 0);
        }

        // No image element, or no address: nothing is downloaded.
        const int before = LogoFetch::requestsStarted();
        pdfOf(payloadOf(40, 20, R"([{"type":"text","x":2,"y":2,"w":20,"h":5,"field":"a"}])", R"({"a":"x"})",
                        server.url("/logo.png")));
        pdfOf(payloadOf(40, 20, el, R"({"a":"x"})"));
        QCOMPARE(LogoFetch::requestsStarted(), before);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("elements");
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("layout");
        QTest::addColumn<QString>("message");
        QTest::newRow("no layout") << QByteArray("[]") << 62.0 << false
                                   << "Template with width_mm, height_mm and layout_json is required.";
        // The element list is empty but valid, so the width is the only thing to object to.
        QTest::newRow("width 0") << QByteArray("[]") << 0.0 << true << "width must be above 0";
        QTest::newRow("font_size text") << QByteArray(R"([{"type":"text","field":"a","w":5,"h":5,"font_size":"9"}])") << 62.0
                                        << true << "font_size";
        QTest::newRow("max_lines text") << QByteArray(R"([{"type":"text","field":"a","w":5,"h":5,"max_lines":"2"}])") << 62.0
                                        << true << "max_lines";
        QTest::newRow("negative max_chars") << QByteArray(R"([{"type":"text","field":"a","w":5,"h":5,"max_chars":-1}])") << 62.0
                                            << true << "max_chars";
        // Sizes in the message as people read them, however large.
        QTest::newRow("page too large") << QByteArray("[]") << 5000.129 << true << "Label page of 5000.13 × 29 mm is too large.";
        // Written out in full, this number would have 309 digits, so the message must switch to
        // exponent form.
        QTest::newRow("page far too large") << QByteArray("[]") << 1e308 << true << "Label page of 1e+308 × 29 mm is too large.";
    }
    void failures()
    {
        QFETCH(QByteArray, elements);
        QFETCH(double, width);
        QFETCH(bool, layout);
        QFETCH(QString, message);
        TemplatePayload p = payloadOf(width, 29, elements, R"({"a":"x"})");
        // Dropping only the layout, with the sizes kept, shows that the renderer asks for all
        // three parts.
        if (!layout)
            p.templateInfo->layoutJson.reset();
        // Stays empty if nothing is thrown. No expected message is empty, so a rendering that
        // wrongly succeeds fails the check below.
        QString error;
        try {
            pdfOf(p);
        } catch (const std::exception &e) {
            // The size messages contain a multiplication sign, so the bytes have to be read as
            // UTF-8 to match.
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    // A payload without any template must raise this exception type, not end in a crash or an
    // empty PDF.
    void noTemplate() { QVERIFY_THROWS_EXCEPTION(std::runtime_error, pdfOf(TemplatePayload{})); }
};

QTEST_MAIN(TstTemplateRendererPdf)
#include "tst_template_renderer_pdf.moc"
