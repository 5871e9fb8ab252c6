// The bitmap renderer: geometry, rotation, text, rectangles, barcodes read back by ZXing, and
// logos served by a local HTTP server.
// JSON fixtures write colours without "#": moc misreads a "#" inside a raw string literal.
#include "label_test_support.h"
#include "rendering/label_barcode.h"
#include "rendering/label_fonts.h"
#include "rendering/logo_fetch.h"
#include "rendering/template_canvas_renderer.h"
#include "utils/console.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

QStringList g_console;
void captureConsole(const QString &line) { g_console << line; }

TemplatePayload payloadOf(double w, double h, const QByteArray &elementsJson, const QByteArray &fieldsJson = "{}",
                          const QString &logo = QString(), const QString &mode = u"absolute"_qs)
{
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = w;
    t.heightMm = h;
    QJsonObject layout;
    layout.insert(u"canvas_mode", mode);
    layout.insert(u"elements", QJsonDocument::fromJson(elementsJson).array());
    t.layoutJson = layout;
    p.templateInfo = t;
    p.fields = QJsonDocument::fromJson(fieldsJson).object();
    if (!logo.isEmpty())
        p.companyLogoUrl = logo;
    return p;
}

struct Call
{
    int dpi = 300;
    std::optional<double> length;
    bool rotate = false;
    double bottom = 0, left = 0, right = 0, top = 0, paper = 0;
};

CanvasRasterResult render(const TemplatePayload &p, const Call &c)
{
    return runTask(TemplateCanvasRenderer::render(p, c.dpi, c.length, c.rotate, c.bottom, c.left, c.right, c.top, c.paper));
}

QString renderError(const TemplatePayload &p, const Call &c)
{
    try {
        render(p, c);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

} // namespace

class TstTemplateCanvasRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LabelFonts::ensureLoaded());
        QCOMPARE(LabelFonts::textFamily(), u"Roboto"_qs);
        QVERIFY(!LabelFonts::emojiFamily().isEmpty());
        setConsoleSink(&captureConsole);
    }
    void init()
    {
        g_console.clear();
        TemplateCanvasRenderer::resetLogoCacheForTests();
    }

    void geometry_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<double>("margin"); // left and right
        QTest::addColumn<double>("pad");    // top and bottom
        QTest::addColumn<double>("paper");
        QTest::addColumn<double>("length"); // 0: in proportion
        QTest::addColumn<int>("widthPx");
        QTest::addColumn<int>("heightPx");
        // Brother QL, 62 mm roll: o = 59/62, L ~ 27.597 mm.
        QTest::newRow("brother 62x29") << 62.0 << 29.0 << 300 << false << 1.5 << 0.0 << 62.0 << 0.0 << 732 << 326;
        // Rotated 100 x 62 with 3 mm pads: L ~ 95.161 mm.
        QTest::newRow("brother 100x62 rotated") << 100.0 << 62.0 << 300 << true << 1.5 << 3.0 << 62.0 << 0.0 << 732 << 1195;
        // Zebra: 2 mm everywhere, fitted size as paper width and target length.
        QTest::newRow("zebra 100x150") << 100.0 << 150.0 << 203 << false << 2.0 << 2.0 << 100.0 << 150.0 << 799 << 1231;
    }
    void geometry()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(int, dpi);
        QFETCH(bool, rotate);
        QFETCH(double, margin);
        QFETCH(double, pad);
        QFETCH(double, paper);
        QFETCH(double, length);
        QFETCH(int, widthPx);
        QFETCH(int, heightPx);
        Call c{dpi, length > 0 ? std::optional<double>(length) : std::nullopt, rotate, pad, margin, margin, pad, paper};
        const CanvasRasterResult r = render(payloadOf(w, h, "[]"), c);
        QCOMPARE(r.widthPx, widthPx);
        QCOMPARE(r.heightPx, heightPx);
        QCOMPARE(r.rgba.size(), qsizetype(widthPx) * heightPx * 4);
        // Painted white and opaque everywhere.
        QVERIFY(std::all_of(r.rgba.cbegin(), r.rgba.cend(), [](char b) { return uchar(b) == 255; }));
    }

    void refusedInputs_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<double>("paper");
        QTest::addColumn<double>("length");
        QTest::addColumn<bool>("withLayout");
        QTest::addColumn<QString>("message");
        QTest::newRow("no layout") << 62.0 << 300 << 62.0 << 0.0 << false
                                   << "Template with width_mm, height_mm and layout_json is required.";
        QTest::newRow("width 0") << 0.0 << 300 << 62.0 << 0.0 << true << "width must be above 0";
        QTest::newRow("width negative") << -5.0 << 300 << 62.0 << 0.0 << true << "width must be above 0";
        QTest::newRow("dpi 0") << 62.0 << 0 << 62.0 << 0.0 << true << "resolution (dpi) must be above 0";
        QTest::newRow("dpi negative") << 62.0 << -300 << 62.0 << 0.0 << true << "resolution (dpi) must be above 0";
        QTest::newRow("paper 0") << 62.0 << 300 << 0.0 << 0.0 << true << "paper width must be above 0";
        QTest::newRow("margins eat paper") << 62.0 << 300 << 3.0 << 0.0 << true << "printable width must be above 0";
        QTest::newRow("endless length") << 62.0 << 300 << 62.0 << 1e7 << true << "too large";
        QTest::newRow("huge dpi") << 62.0 << 1000000 << 62.0 << 0.0 << true << "too large";
    }
    void refusedInputs()
    {
        QFETCH(double, w);
        QFETCH(int, dpi);
        QFETCH(double, paper);
        QFETCH(double, length);
        QFETCH(bool, withLayout);
        QFETCH(QString, message);
        TemplatePayload p = payloadOf(w, 29, "[]");
        if (!withLayout)
            p.templateInfo->layoutJson.reset();
        const QString err = renderError(
            p, Call{dpi, length > 0 ? std::optional<double>(length) : std::nullopt, false, 0, 1.5, 1.5, 0, paper});
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    // A black block in the template's top-left corner: not rotated it stays top-left; turned
    // a quarter turn clockwise the template's top edge runs down the right side of the paper.
    void rotationPixelProbes()
    {
        const TemplatePayload p = payloadOf(100, 62, R"([{"type":"rect","x":0,"y":0,"w":20,"h":10,"fill":"000"}])");
        const QImage plain = imageOf(render(p, Call{300, std::nullopt, false, 0, 1.5, 1.5, 0, 103}));
        const double k = 300 / 25.4;
        QVERIFY(isDark(plain, int(5 * k), int(3 * k)));   // inside the block
        QVERIFY(!isDark(plain, int(30 * k), int(3 * k))); // right of it
        QVERIFY(!isDark(plain, int(5 * k), int(15 * k))); // below it

        // Rotated on a 62 mm roll with 3 mm pads: o = 59/62, (x, y) -> (60.5 - y*o, 3 + x*o).
        const QImage turned = imageOf(render(p, Call{300, std::nullopt, true, 3, 1.5, 1.5, 3, 62}));
        const double o = 59.0 / 62;
        QVERIFY(isDark(turned, int((60.5 - 5 * o) * k), int((3 + 10 * o) * k)));
        QVERIFY(!isDark(turned, int((60.5 - 5 * o) * k), int((3 + 30 * o) * k)));  // past its 20 mm length
        QVERIFY(!isDark(turned, int((60.5 - 15 * o) * k), int((3 + 10 * o) * k))); // past its 10 mm height
        QVERIFY(!isDark(turned, int(5 * k), int((3 + 10 * o) * k)));               // the left side stays white
        QVERIFY(!isDark(turned, int(30 * k), int(1 * k)));                         // the top pad stays white
    }

    void rectColoursAndOutline()
    {
        const TemplatePayload p = payloadOf(50, 30, R"([
            {"type":"rect","x":5,"y":5,"w":20,"h":20,"fill":"FF0000"},
            {"type":"rect","x":30,"y":5,"w":15,"h":20,"stroke":"000000","stroke_width":1},
            {"type":"rect","x":1,"y":26,"w":10,"h":3,"fill":"12345"}])");
        const QImage img = imageOf(render(p, Call{254, std::nullopt, false, 0, 0, 0, 0, 50}));
        // 254 dpi: 10 px per mm.
        QCOMPARE(img.pixelColor(150, 150), QColor(255, 0, 0));
        QVERIFY(isDark(img, 300, 150));                       // left outline
        QVERIFY(!isDark(img, 375, 150));                      // inside the outline
        QCOMPARE(img.pixelColor(50, 275), QColor(Qt::white)); // no readable colour, no fill
    }

    void text_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("plain") << QByteArray(R"({"type":"text","x":2,"y":2,"w":40,"h":8,"field":"name","font_size":12})") << true;
        QTest::newRow("no w") << QByteArray(R"({"type":"text","x":2,"y":2,"h":8,"field":"name","font_size":12})") << false;
        QTest::newRow("empty hidden") << QByteArray(
            R"({"type":"text","x":2,"y":2,"w":40,"h":8,"field":"none","hide_if_empty":true})")
                                      << false;
        QTest::newRow("relative font") << QByteArray(
            R"({"type":"text","x":2,"y":2,"w":40,"h":8,"field":"name","font_size":0.2,"font_rel":true})")
                                       << true;
    }
    void text()
    {
        QFETCH(QByteArray, element);
        QFETCH(bool, drawn);
        const TemplatePayload p = payloadOf(50, 30, "[" + element + "]", R"({"name":"Porta frente"})");
        const QImage img = imageOf(render(p, Call{254, std::nullopt, false, 0, 0, 0, 0, 50}));
        QCOMPARE(darkCount(img, img.rect()) > 50, drawn);
    }

    // "max_lines" 1 keeps one line (ending with an ellipsis); without it the text wraps below the box.
    void textLinesLimit()
    {
        const QByteArray fields = R"({"t":"uma descricao bastante longa que nao cabe numa linha so"})";
        const QImage one = imageOf(render(
            payloadOf(50, 40, R"([{"type":"text","x":0,"y":0,"w":30,"h":5,"field":"t","font_size":10,"max_lines":1}])", fields),
            Call{254, std::nullopt, false, 0, 0, 0, 0, 50}));
        const QImage all = imageOf(
            render(payloadOf(50, 40, R"([{"type":"text","x":0,"y":0,"w":30,"h":5,"field":"t","font_size":10}])", fields),
                   Call{254, std::nullopt, false, 0, 0, 0, 0, 50}));
        const QRect belowFirstLine(0, 45, 500, 300); // lines are 10 x 0.353 x 1.15 ~ 4 mm high
        QCOMPARE(darkCount(one, belowFirstLine), 0);
        QVERIFY(darkCount(all, belowFirstLine) > 100);
        QVERIFY(darkCount(one, QRect(0, 0, 300, 45)) > 100);
        QCOMPARE(darkCount(one, QRect(305, 0, 200, 400)), 0); // never wider than w
    }

    void barcodesScan_data()
    {
        QTest::addColumn<QString>("symbology");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("decoded");
        QTest::addColumn<bool>("rotate");
        for (bool rotate : {false, true}) {
            const char *o = rotate ? " rotated" : "";
            QTest::addRow("code128%s", o) << "CODE128"
                                          << "P-000123" << int(ZXing::BarcodeFormat::Code128) << "P-000123" << rotate;
            QTest::addRow("default%s", o) << ""
                                          << "ABC-42" << int(ZXing::BarcodeFormat::Code128) << "ABC-42" << rotate;
            QTest::addRow("code39%s", o) << "code39"
                                         << "PART42" << int(ZXing::BarcodeFormat::Code39) << "PART42" << rotate;
            QTest::addRow("ean13%s", o) << "EAN13"
                                        << "590123412345" << int(ZXing::BarcodeFormat::EAN13) << "5901234123457" << rotate;
            QTest::addRow("qr%s", o) << "qr"
                                     << "https://example.com/p/1?x=\u00e7\u00e3o" << int(ZXing::BarcodeFormat::QRCode)
                                     << "https://example.com/p/1?x=\u00e7\u00e3o" << rotate;
            QTest::addRow("qrcode%s", o) << "QRCODE"
                                         << "42" << int(ZXing::BarcodeFormat::QRCode) << "42" << rotate;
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
        QJsonObject fields{{"v", value}};
        const TemplatePayload p = payloadOf(62, 30, QJsonDocument(QJsonArray{e}).toJson(), QJsonDocument(fields).toJson());
        const QImage img = imageOf(render(p, Call{300, std::nullopt, rotate, 0, 1.5, 1.5, 0, 62}));
        const QStringList found = readBarcodes(img, ZXing::BarcodeFormat(format));
        QCOMPARE(found, QStringList{decoded});
        if (format == int(ZXing::BarcodeFormat::QRCode))
            return;
        // Across the bars through the label's middle, every bar and gap is a whole number of
        // modules of whole dots: each run a multiple of the narrowest.
        QList<int> runs;
        const int n = rotate ? img.height() : img.width();
        int first = -1, last = -1;
        const auto darkAt = [&](int i) { return rotate ? isDark(img, img.width() / 2, i) : isDark(img, i, img.height() / 2); };
        for (int i = 0; i < n; ++i)
            if (darkAt(i)) {
                first = first < 0 ? i : first;
                last = i;
            }
        QVERIFY(first >= 0);
        for (int i = first; i <= last;) {
            const bool d = darkAt(i);
            int j = i;
            while (j <= last && darkAt(j) == d)
                ++j;
            runs << j - i;
            i = j;
        }
        const int module = *std::min_element(runs.cbegin(), runs.cend());
        QVERIFY(module >= 2);
        for (const int r : std::as_const(runs))
            QVERIFY2(r % module == 0, qPrintable(u"run of %1 dots with a module of %2"_qs.arg(r).arg(module)));
    }

    // Boxes where the symbology's whole quiet zone would leave one dot a module while the box
    // holds two or more: the larger module is drawn, centred with what the box leaves of the
    // quiet zone, and scans.
    void moduleBeforeQuietZone_data()
    {
        QTest::addColumn<QString>("symbology");
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("boxMm");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("format");
        QTest::newRow("code128, 28 mm at 203 dpi") << "CODE128"
                                                   << "P-004211" << 28.0 << 203 << int(ZXing::BarcodeFormat::Code128);
        QTest::newRow("code128, 27 mm at 203 dpi") << "CODE128"
                                                   << "A-100" << 27.1 << 203 << int(ZXing::BarcodeFormat::Code128);
        QTest::newRow("code39, 18 mm at 300 dpi") << "CODE39"
                                                  << "PART42" << 18.0 << 300 << int(ZXing::BarcodeFormat::Code39);
        QTest::newRow("ean13, 25 mm at 203 dpi") << "EAN13"
                                                 << "590123412345" << 25.0 << 203 << int(ZXing::BarcodeFormat::EAN13);
        QTest::newRow("qr, 5 mm at 300 dpi") << "QR"
                                             << "https://qv.pt/p/77" << 5.0 << 300 << int(ZXing::BarcodeFormat::QRCode);
    }
    void moduleBeforeQuietZone()
    {
        QFETCH(QString, symbology);
        QFETCH(QString, value);
        QFETCH(double, boxMm);
        QFETCH(int, dpi);
        QFETCH(int, format);
        const BarcodeKind kind = barcodeFor(symbology);
        const EncodedBarcode code = encodeBarcode(kind, value);
        const QuietZone quiet = quietZoneOf(kind);
        // The box's whole dots, the label drawn at its own size.
        const double k = dpi / 25.4, x = 5, w = boxMm, h = kind == BarcodeKind::QrCode ? boxMm : 12;
        const int lo = int(std::ceil(x * k)), hi = int(std::floor((x + w) * k));
        const int side = std::max(code.width, code.height);
        const int boxDots = kind == BarcodeKind::QrCode ? std::min(hi - lo, int(std::floor((2 + h) * k)) - int(std::ceil(2 * k)))
                                                        : hi - lo;
        QVERIFY2(boxDots / (side + quiet.before + quiet.after) == 1 && boxDots / side >= 2,
                 qPrintable(u"%1 dots for %2 modules"_qs.arg(boxDots).arg(side)));

        const QJsonObject e{
            {"type", "barcode"}, {"symbology", symbology}, {"field", "v"}, {"x", x}, {"y", 2}, {"w", w}, {"h", h}};
        const TemplatePayload p = payloadOf(w + 10, h + 4, QJsonDocument(QJsonArray{e}).toJson(),
                                            QJsonDocument(QJsonObject{{"v", value}}).toJson());
        const QImage img = imageOf(render(p, Call{dpi, std::nullopt, false, 0, 0, 0, 0, w + 10}));
        QCOMPARE(readBarcodes(img, ZXing::BarcodeFormat(format)).size(), 1);
        int first = -1, last = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int i = 0; i < img.width(); ++i)
                if (isDark(img, i, y)) {
                    first = first < 0 ? i : std::min(first, i);
                    last = std::max(last, i);
                }
        QVERIFY(first >= lo && last < hi);
        const int extent = last - first + 1;
        QCOMPARE(extent % code.width, 0);
        QCOMPARE(extent / code.width, boxDots / side);
        // Centred in the box.
        QVERIFY2(std::abs((first - lo) - (hi - 1 - last)) <= 1,
                 qPrintable(u"%1 .. %2 in %3 .. %4"_qs.arg(first).arg(last).arg(lo).arg(hi)));
    }

    // A barcode box that reaches far beyond the bitmap is drawn without failing and is not
    // reported as too fine for the printer.
    void barcodeFarBeyondTheLabel()
    {
        const QJsonObject e{{"type", "barcode"}, {"field", "v"}, {"x", -1e9}, {"y", 0}, {"w", 2e9}, {"h", 1e9}};
        const TemplatePayload p = payloadOf(62, 30, QJsonDocument(QJsonArray{e}).toJson(),
                                            QJsonDocument(QJsonObject{{"v", "A-1"}}).toJson());
        render(p, Call{300, std::nullopt, false, 0, 1.5, 1.5, 0, 62});
        QVERIFY(g_console.filter(u"[tcr] barcode of field"_qs).isEmpty());
    }

    void rejectedBarcodeIsRed()
    {
        const TemplatePayload p = payloadOf(
            50, 20, R"([{"type":"barcode","symbology":"EAN13","field":"v","x":2,"y":2,"w":40,"h":10}])", R"({"v":"12345"})");
        const QImage img = imageOf(render(p, Call{254, std::nullopt, false, 0, 0, 0, 0, 50}));
        int red = 0;
        for (int y = 20; y < 60; ++y)
            for (int x = 20; x < 420; ++x)
                red += img.pixelColor(x, y).red() > 200 && img.pixelColor(x, y).green() < 80 ? 1 : 0;
        QVERIFY(red > 20);
        QVERIFY(g_console.join(QLatin1Char('\n')).contains(u"[tcr] barcode \"EAN13\" rejected \"12345\": "_qs));
    }

    void containAndCover_data()
    {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QRectF>("contain");
        QTest::addColumn<QRectF>("cover");
        QTest::newRow("wide image") << QSizeF(200, 100) << QRectF(0, 0, 10, 10) << QRectF(0, 2.5, 10, 5) << QRectF(-5, 0, 20, 10);
        QTest::newRow("tall image") << QSizeF(100, 200) << QRectF(10, 10, 10, 10) << QRectF(12.5, 10, 5, 10)
                                    << QRectF(10, 5, 10, 20);
    }
    void containAndCover()
    {
        QFETCH(QSizeF, image);
        QFETCH(QRectF, box);
        QFETCH(QRectF, contain);
        QFETCH(QRectF, cover);
        QCOMPARE(TemplateCanvasRenderer::contain(image, box), contain);
        QCOMPARE(TemplateCanvasRenderer::cover(image, box), cover);
    }

    void logoDrawnAndCached()
    {
        LocalHttpServer server;
        server.route("/logo.png", {200, squareLogoPng()});
        server.route("/broken.png", {500, "oops"});
        const QByteArray el = R"([{"type":"image","source":"company_logo","x":0,"y":0,"w":20,"h":20}])";
        const Call call{254, std::nullopt, false, 0, 0, 0, 0, 40};

        const QImage first = imageOf(render(payloadOf(40, 20, el, "{}", server.url("/logo.png")), call));
        // The black square sits in the middle half of the 20 mm box (200 px at 10 px/mm).
        QVERIFY(isDark(first, 100, 100));
        QVERIFY(!isDark(first, 20, 20));
        render(payloadOf(40, 20, el, "{}", server.url("/logo.png")), call);
        QCOMPARE(server.hits("/logo.png"), 1); // the second render used the cache

        // A failed download of another address draws no logo and keeps the cached one.
        const QImage failed = imageOf(render(payloadOf(40, 20, el, "{}", server.url("/broken.png")), call));
        QCOMPARE(darkCount(failed, failed.rect()), 0);
        QVERIFY(g_console.join(QLatin1Char('\n'))
                    .contains(u"logo needed but URL missing or fetch failed: "_qs + server.url("/broken.png")));
        const int before = LogoFetch::requestsStarted();
        render(payloadOf(40, 20, el, "{}", server.url("/logo.png")), call);
        QCOMPARE(LogoFetch::requestsStarted(), before);
        QCOMPARE(server.hits("/logo.png"), 1);
    }

    // Bytes that cannot be prepared leave the logo out: never a solid black block.
    void undecodableLogoLeftOut()
    {
        LocalHttpServer server;
        server.route("/logo.png", {200, QByteArray("<html>not an image</html>")});
        const QImage img = imageOf(
            render(payloadOf(40, 20, R"([{"type":"image","source":"company_logo","x":0,"y":0,"w":20,"h":20}])", "{}",
                             server.url("/logo.png")),
                   Call{254, std::nullopt, false, 0, 0, 0, 0, 40}));
        QCOMPARE(darkCount(img, img.rect()), 0);
        QVERIFY(g_console.join(QLatin1Char('\n')).contains(u"[tcr] logo decode failed: "_qs));
        QVERIFY(g_console.join(QLatin1Char('\n')).contains(u"first hex: 3c 68 74 6d 6c 3e 6e 6f"_qs));
    }

    void logoAddressRules_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("none") << QString();
        QTest::newRow("file scheme") << "file:///etc/passwd";
        QTest::newRow("ftp scheme") << "ftp://127.0.0.1/logo.png";
    }
    void logoAddressRules()
    {
        QFETCH(QString, url);
        const int before = LogoFetch::requestsStarted();
        const QImage img = imageOf(
            render(payloadOf(40, 20, R"([{"type":"image","source":"company_logo","x":0,"y":0,"w":20,"h":20}])", "{}", url),
                   Call{254, std::nullopt, false, 0, 0, 0, 0, 40}));
        QCOMPARE(LogoFetch::requestsStarted(), before);
        QCOMPARE(darkCount(img, img.rect()), 0);
        QVERIFY(g_console.join(QLatin1Char('\n'))
                    .contains(u"logo needed but URL missing or fetch failed: "_qs + (url.isEmpty() ? u"null"_qs : url)));
    }

    void oversizedLogoRefused()
    {
        LocalHttpServer server;
        server.route("/big.png", {200, QByteArray(LogoFetch::kMaxLogoBytes + 10, 'x')});
        const auto bytes = runTask(LogoFetch::get(server.url("/big.png")));
        QVERIFY(!bytes);
    }

    void typeErrorsFailTheRender()
    {
        const QString err = renderError(
            payloadOf(40, 20, R"([{"type":"text","x":0,"y":0,"w":20,"h":5,"field":"a","font_size":"9"}])", R"({"a":"x"})"),
            Call{254, std::nullopt, false, 0, 0, 0, 0, 40});
        QVERIFY2(err.contains(u"font_size"_qs), qPrintable(err));
    }
};

QTEST_MAIN(TstTemplateCanvasRenderer)
#include "tst_template_canvas_renderer.moc"
