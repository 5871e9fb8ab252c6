// The ZPL text renderer: golden lines and field-data injection, and each symbology drawn as
// the printer draws it from the job's own commands and read back by ZXing.
#include "label_test_support.h"
#include "rendering/template_renderer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

using namespace qv;

namespace {

TemplatePayload payloadOf(double w, double h, const QByteArray &elementsJson, const QByteArray &fieldsJson = "{}",
                          bool relative = false, int dpi = 203)
{
    TemplatePayload p;
    TemplateInfo t;
    t.widthMm = w;
    t.heightMm = h;
    t.dpi = dpi;
    t.engine = u"zpl"_qs;
    QJsonObject layout;
    if (relative)
        layout.insert(u"canvas_mode", u"relative"_qs);
    if (!elementsJson.isEmpty())
        layout.insert(u"elements", QJsonDocument::fromJson(elementsJson).array());
    t.layoutJson = layout;
    p.templateInfo = t;
    p.fields = QJsonDocument::fromJson(fieldsJson).object();
    return p;
}

QStringList linesOf(const QString &zpl)
{
    QStringList lines = zpl.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A symbol placed by the job: where its modules lie (dots) and the image of the label.
struct DrawnSymbol
{
    QRect area;
    QString kind;
};

// Field data with the ^FH escapes (\hh) turned back into bytes.
QString unescapeFh(const QString &data)
{
    QByteArray out;
    const QByteArray in = data.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) == '\\' && i + 2 < in.size()) {
            out.append(char(in.mid(i + 1, 2).toInt(nullptr, 16)));
            i += 2;
        } else {
            out.append(in.at(i));
        }
    }
    return QString::fromUtf8(out);
}

// Draws the barcode fields of a job from its commands (^PW, ^LL, ^FO, ^BY, ^BC, ^BQ, ^BE,
// ^B3, ^BX and ^FD) with ZXing's encoders at the module sizes the job asks for; interpretation
// lines are not drawn.
QImage drawJob(const QString &zpl, QList<DrawnSymbol> *symbols)
{
    const auto pw = QRegularExpression(u"\\^PW(\\d+)"_qs).match(zpl);
    const auto ll = QRegularExpression(u"\\^LL(\\d+)"_qs).match(zpl);
    QImage image(pw.captured(1).toInt(), ll.captured(1).toInt(), QImage::Format_RGBX8888);
    image.fill(Qt::white);
    QPainter painter(&image);
    static const QRegularExpression field(
        uR"(\^FO(\d+),(\d+)(?:\^BY(\d+)(?:,[\d.]+)?)?\^(BC|BQ|BE|B3|BX)N,([^\^]*)\^FH\\\^FD(.*)\^FS)"_qs);
    for (const QString &line : zpl.split(u'\n')) {
        const auto m = field.match(line);
        if (!m.hasMatch())
            continue;
        const int x = m.captured(1).toInt(), y = m.captured(2).toInt();
        const int by = m.captured(3).isEmpty() ? 2 : m.captured(3).toInt();
        const QString kind = m.captured(4);
        const QStringList params = m.captured(5).split(u',');
        QString data = unescapeFh(m.captured(6));
        ZXing::BarcodeFormat format = ZXing::BarcodeFormat::Code128;
        int module = by, height = 0;
        if (kind == u"BQ") {
            format = ZXing::BarcodeFormat::QRCode;
            module = params.value(1).toInt();
            data = data.mid(3); // "QA,"
        } else if (kind == u"BX") {
            format = ZXing::BarcodeFormat::DataMatrix;
            module = params.value(0).toInt();
        } else {
            format = kind == u"BE" ? ZXing::BarcodeFormat::EAN13
                : kind == u"B3"    ? ZXing::BarcodeFormat::Code39
                                   : ZXing::BarcodeFormat::Code128;
            height = params.value(kind == u"B3" ? 1 : 0).toInt();
        }
        ZXing::MultiFormatWriter writer(format);
        writer.setMargin(0);
        if (format == ZXing::BarcodeFormat::QRCode) {
            writer.setEccLevel(6);
            writer.setEncoding(ZXing::CharacterSet::UTF8);
        }
        const ZXing::BitMatrix bits = writer.encode(data.toStdWString(), 0, 0);
        const bool matrix = format == ZXing::BarcodeFormat::QRCode || format == ZXing::BarcodeFormat::DataMatrix;
        const int rows = matrix ? bits.height() : 1;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < bits.width(); ++c)
                if (bits.get(c, r))
                    painter.fillRect(x + c * module, y + r * module, module, matrix ? module : height, Qt::black);
        symbols->append({QRect(x, y, bits.width() * module, matrix ? rows * module : height), kind});
    }
    return image;
}

} // namespace

class TstTemplateRendererZpl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyLayoutHasSixLines()
    {
        const QString zpl = TemplateRenderer::renderZpl(payloadOf(62, 29, QByteArray()));
        QCOMPARE(linesOf(zpl), (QStringList{"^XA", "^PW496", "^LL232", "^LH0,0", "^CI28", "^XZ"}));
        QVERIFY(zpl.endsWith(QLatin1Char('\n')));
    }

    void elementLines_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QString>("line"); // empty: the element writes nothing
        QTest::newRow("text") << QByteArray(R"({"type":"text","x":2,"y":3,"w":58,"field":"a","font_size":3.5})")
                              << QByteArray(R"({"a":"Porta"})") << false << R"(^FO16,24^A0N,28,28^FB464,4,0,L,0^FH\^FD%1^FS)";
        QTest::newRow("default font 3.5 mm")
            << QByteArray(R"({"type":"text","x":2,"y":3,"w":58,"field":"a"})") << QByteArray(R"({"a":"Porta"})") << false
            << R"(^FO16,24^A0N,28,28^FB464,4,0,L,0^FH\^FD%1^FS)";
        QTest::newRow("no w") << QByteArray(R"({"type":"text","field":"a"})") << QByteArray(R"({"a":"Porta"})") << false
                              << R"(^FO0,0^A0N,28,28^FB0,4,0,L,0^FH\^FD%1^FS)";
        QTest::newRow("empty not hidden") << QByteArray(R"({"type":"text","x":2,"y":3,"w":58,"field":"none"})")
                                          << QByteArray("{}") << false << R"(^FO16,24^A0N,28,28^FB464,4,0,L,0^FH\^FD^FS)";
        QTest::newRow("empty hidden") << QByteArray(R"({"type":"text","field":"none","hide_if_empty":true})") << QByteArray("{}")
                                      << false << "";
        // A relative size is a fraction of the smaller side, in millimetres: 0.1 x 29 = 2.9 mm.
        QTest::newRow("font_rel") << QByteArray(R"({"type":"text","w":10,"field":"a","font_size":0.1,"font_rel":true})")
                                  << QByteArray(R"({"a":"Porta"})") << false << R"(^FO0,0^A0N,23,23^FB80,4,0,L,0^FH\^FD%1^FS)";
        QTest::newRow("relative x") << QByteArray(R"({"type":"text","x":0.5,"y":0.5,"w":0.5,"field":"a"})")
                                    << QByteArray(R"({"a":"Porta"})") << true
                                    << R"(^FO248,116^A0N,28,28^FB248,4,0,L,0^FH\^FD%1^FS)";
        QTest::newRow("barcode") << QByteArray(R"({"type":"barcode","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                                 << QByteArray(R"({"id":"P-1"})") << false << R"(^FO40,80^BY4^BCN,96,Y,N,N^FH\^FDP-1^FS)";
        // The printer's own symbologies, the module as large as the box allows.
        QTest::newRow("qr") << QByteArray(R"({"type":"barcode","symbology":"QR","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                            << QByteArray(R"({"id":"P-1"})") << false << R"(^FO40,80^BQN,2,4^FH\^FDQA,P-1^FS)";
        QTest::newRow("ean13") << QByteArray(R"({"type":"barcode","symbology":"ean13","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                               << QByteArray(R"({"id":"5601234567892"})") << false
                               << R"(^FO40,80^BY3^BEN,96,Y,N^FH\^FD560123456789^FS)";
        QTest::newRow("code39") << QByteArray(
            R"({"type":"barcode","symbology":"CODE39","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                                << QByteArray(R"({"id":"P-1"})") << false << R"(^FO40,80^BY4,3^B3N,N,96,Y,N^FH\^FDP-1^FS)";
        QTest::newRow("datamatrix") << QByteArray(
            R"({"type":"barcode","symbology":"DataMatrix","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                                    << QByteArray(R"({"id":"P-1"})") << false << R"(^FO40,80^BXN,9,200^FH\^FDP-1^FS)";
        // Values the symbology refuses leave the field out.
        QTest::newRow("ean13 letters") << QByteArray(
            R"({"type":"barcode","symbology":"EAN13","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                                       << QByteArray(R"({"id":"56012A"})") << false << "";
        QTest::newRow("ean13 bad check digit")
            << QByteArray(R"({"type":"barcode","symbology":"EAN13","x":5,"y":10,"w":40,"h":12,"field":"id"})")
            << QByteArray(R"({"id":"5601234567891"})") << false << "";
        QTest::newRow("code39 lower case") << QByteArray(
            R"({"type":"barcode","symbology":"CODE39","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                                           << QByteArray(R"({"id":"p-1"})") << false << "";
        QTest::newRow("empty barcode") << QByteArray(R"({"type":"barcode","x":5,"y":10,"w":40,"h":12,"field":"none"})")
                                       << QByteArray("{}") << false << "";
        QTest::newRow("rect") << QByteArray(R"({"type":"rect","x":5,"y":10,"w":40,"h":12,"fill":"000"})") << QByteArray("{}")
                              << false << "";
        QTest::newRow("image") << QByteArray(R"({"type":"image","source":"company_logo","w":4,"h":4})") << QByteArray("{}")
                               << false << "";
    }
    void elementLines()
    {
        QFETCH(QByteArray, element);
        QFETCH(QByteArray, fields);
        QFETCH(bool, relative);
        QFETCH(QString, line);
        const QStringList lines = linesOf(TemplateRenderer::renderZpl(payloadOf(62, 29, "[" + element + "]", fields, relative)));
        if (line.isEmpty()) {
            QCOMPARE(lines.size(), 6);
        } else {
            QCOMPARE(lines.size(), 7);
            QCOMPARE(lines.at(5), line.contains(u"%1"_qs) ? line.arg(u"Porta"_qs) : line);
        }
    }

    // Field data can neither run escape sequences of its own nor end the label.
    void fieldDataEscaping_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("data");
        QTest::newRow("caret") << "A^XZ"
                               << R"(A\5EXZ)";
        QTest::newRow("tilde") << "~JA"
                               << R"(\7EJA)";
        QTest::newRow("backslash hex") << R"(AB\12)"
                                       << R"(AB\5C12)";
        QTest::newRow("backslash before caret") << R"(\^)"
                                                << R"(\5C\5E)";
        QTest::newRow("utf-8 passes") << "Peça nº 5"
                                      << "Peça nº 5";
    }
    void fieldDataEscaping()
    {
        QFETCH(QString, value);
        QFETCH(QString, data);
        QCOMPARE(TemplateRenderer::escapeZplData(value), data);
        const TemplatePayload p = payloadOf(62, 29,
                                            R"([{"type":"text","w":10,"field":"a"},{"type":"barcode","w":10,"h":5,"field":"a"}])",
                                            QJsonDocument(QJsonObject{{"a", value}}).toJson());
        const QStringList lines = linesOf(TemplateRenderer::renderZpl(p));
        QCOMPARE(lines.size(), 8);
        QVERIFY(lines.at(5).endsWith(u"^FD"_qs + data + u"^FS"_qs));
        QVERIFY(lines.at(6).endsWith(u"^FD"_qs + data + u"^FS"_qs));
        QCOMPARE(lines.filter(u"^XZ"_qs), QStringList{u"^XZ"_qs}); // only the label's own end
    }

    // Each symbology drawn from the job's commands reads back as its value, inside its box and
    // the label, next to a neighbour it must not overlap.
    void symbologiesDecode_data()
    {
        QTest::addColumn<QString>("symbology");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // what the symbol reads
        QTest::addColumn<int>("format");
        QTest::newRow("qr address") << "QR"
                                    << "https://vezuvedi.pt/p/A-100?ref=label"
                                    << "https://vezuvedi.pt/p/A-100?ref=label" << int(ZXing::BarcodeFormat::QRCode);
        QTest::newRow("qr utf-8") << "QRCODE"
                                  << "Peça nº 5 ^ ~"
                                  << "Peça nº 5 ^ ~" << int(ZXing::BarcodeFormat::QRCode);
        QTest::newRow("ean13 12 digits") << "EAN13"
                                         << "560123456789"
                                         << "5601234567892" << int(ZXing::BarcodeFormat::EAN13);
        QTest::newRow("ean13 13 digits") << "EAN13"
                                         << "5601234567892"
                                         << "5601234567892" << int(ZXing::BarcodeFormat::EAN13);
        QTest::newRow("code39") << "CODE39"
                                << "A-1$5"
                                << "A-1$5" << int(ZXing::BarcodeFormat::Code39);
        QTest::newRow("datamatrix") << "DATAMATRIX"
                                    << "https://qv.pt/p/77"
                                    << "https://qv.pt/p/77" << int(ZXing::BarcodeFormat::DataMatrix);
        QTest::newRow("code 128") << "CODE128"
                                  << "A-100"
                                  << "A-100" << int(ZXing::BarcodeFormat::Code128);
        // 156 modules: two dots a module would run past the 224-dot box.
        QTest::newRow("code 128 long") << "CODE128"
                                       << "PART-ABCDEF"
                                       << "PART-ABCDEF" << int(ZXing::BarcodeFormat::Code128);
    }
    void symbologiesDecode()
    {
        QFETCH(QString, symbology);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QFETCH(int, format);
        // 62 x 29 mm at 203 dpi: the code in a 28 x 20 mm box at the left, a text beside it.
        const QJsonObject code{{"type", "barcode"}, {"symbology", symbology}, {"x", 2}, {"y", 2}, {"w", 28}, {"h", 20},
                               {"field", "v"}};
        const QJsonObject text{{"type", "text"}, {"x", 32}, {"y", 2}, {"w", 28}, {"field", "v"}};
        const QByteArray elements = QJsonDocument(QJsonArray{code, text}).toJson();
        const QString zpl = TemplateRenderer::renderZpl(
            payloadOf(62, 29, elements, QJsonDocument(QJsonObject{{"v", value}}).toJson()));
        QList<DrawnSymbol> symbols;
        const QImage image = drawJob(zpl, &symbols);
        QCOMPARE(symbols.size(), 1);
        const QRect box(16, 16, 224, 160);
        QVERIFY2(box.contains(symbols.first().area), qPrintable(zpl));
        QVERIFY(image.rect().contains(symbols.first().area));
        QCOMPARE(test::readBarcodes(image, ZXing::BarcodeFormat(format)), QStringList{expected});
    }

    // A QR code that cannot fit its box even at one dot a module fails the render.
    void symbolTooLarge()
    {
        const QByteArray elements = R"([{"type":"barcode","symbology":"QR","x":2,"y":2,"w":2,"h":2,"field":"v"}])";
        const QByteArray fields = QJsonDocument(QJsonObject{{"v", "https://vezuvedi.pt/p/A-100"}}).toJson();
        const TemplatePayload p = payloadOf(62, 29, elements, fields);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TemplateRenderer::renderZpl(p));
    }

    // Font sizes from hostile labels stay within the label's height and the printer's own
    // range of 10 to 32000 dots.
    void fontSizeClamp_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<int>("dots");
        QTest::newRow("ordinary") << 29.0 << QByteArray(R"({"type":"text","field":"a","font_size":3.5})") << 28;
        QTest::newRow("taller than the label") << 29.0 << QByteArray(R"({"type":"text","field":"a","font_size":40})") << 232;
        QTest::newRow("20000 mm") << 29.0 << QByteArray(R"({"type":"text","field":"a","font_size":20000})") << 232;
        QTest::newRow("1e300 mm") << 29.0 << QByteArray(R"({"type":"text","field":"a","font_size":1e300})") << 232;
        QTest::newRow("relative 1") << 29.0 << QByteArray(R"({"type":"text","field":"a","font_size":1,"font_rel":true})") << 232;
        QTest::newRow("zero") << 29.0 << QByteArray(R"({"type":"text","field":"a","font_size":0})") << 10;
        QTest::newRow("negative") << 29.0 << QByteArray(R"({"type":"text","field":"a","font_size":-1e300})") << 10;
        QTest::newRow("5 m label, 4.5 m font")
            << 5000.0 << QByteArray(R"({"type":"text","field":"a","font_size":4500})") << 32000;
    }
    void fontSizeClamp()
    {
        QFETCH(double, height);
        QFETCH(QByteArray, element);
        QFETCH(int, dots);
        const QStringList lines = linesOf(
            TemplateRenderer::renderZpl(payloadOf(62, height, "[" + element + "]", R"({"a":"x"})")));
        const auto m = QRegularExpression(u"\\^A0N,(-?\\d+),(-?\\d+)"_qs).match(lines.join(u'\n'));
        QVERIFY(m.hasMatch());
        QCOMPARE(m.captured(1).toInt(), dots);
        QCOMPARE(m.captured(2).toInt(), dots);
        const int labelDots = QRegularExpression(u"\\^LL(\\d+)"_qs).match(lines.join(u'\n')).captured(1).toInt();
        QVERIFY(dots <= std::max(10, std::min(labelDots, 32000)));
    }

    // Code 128 takes the largest whole module whose bars (subset B, as the printer lays the
    // value out without a mode) fit the box; one dot when none does.
    void code128Module_data()
    {
        QTest::addColumn<double>("boxMm");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("module");
        QTest::newRow("wide box") << 58.0 << "A-100" << 5;      // 464 dots, 90 modules
        QTest::newRow("snug box") << 22.5 << "A-100" << 2;      // 180 dots
        QTest::newRow("one dot") << 20.0 << "PART-ABCDEF" << 1; // 160 dots, 156 modules
        QTest::newRow("does not fit") << 10.0 << "PART-ABCDEF" << 1;
        QTest::newRow("capped") << 500.0 << "A" << 10;
    }
    void code128Module()
    {
        QFETCH(double, boxMm);
        QFETCH(QString, value);
        QFETCH(int, module);
        const QJsonObject code{{"type", "barcode"}, {"x", 0}, {"y", 0}, {"w", boxMm}, {"h", 10}, {"field", "v"}};
        const QString zpl = TemplateRenderer::renderZpl(
            payloadOf(600, 29, QJsonDocument(QJsonArray{code}).toJson(), QJsonDocument(QJsonObject{{"v", value}}).toJson()));
        const auto m = QRegularExpression(u"\\^BY(\\d+)\\^BCN,"_qs).match(zpl);
        QVERIFY2(m.hasMatch(), qPrintable(zpl));
        QCOMPARE(m.captured(1).toInt(), module);
    }

    void resolution()
    {
        const QStringList lines = linesOf(TemplateRenderer::renderZpl(payloadOf(100, 150, "[]", "{}", false, 300)));
        QCOMPARE(lines.at(1), u"^PW1181"_qs);
        QCOMPARE(lines.at(2), u"^LL1772"_qs);
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("message");
        QTest::newRow("font_size text") << QByteArray(R"({"type":"text","field":"a","font_size":"3"})") << 62.0 << 203
                                        << "font_size";
        QTest::newRow("max_items text") << QByteArray(R"({"type":"text","field":"l","max_items":"2"})") << 62.0 << 203
                                        << "max_items";
        QTest::newRow("negative max_items") << QByteArray(R"({"type":"text","field":"l","max_items":-2})") << 62.0 << 203
                                            << "max_items";
        QTest::newRow("width 0") << QByteArray(R"({"type":"text","field":"a"})") << 0.0 << 203 << "above 0";
        QTest::newRow("dpi 0") << QByteArray(R"({"type":"text","field":"a"})") << 62.0 << 0 << "above 0";
    }
    void failures()
    {
        QFETCH(QByteArray, element);
        QFETCH(double, width);
        QFETCH(int, dpi);
        QFETCH(QString, message);
        QString error;
        try {
            TemplateRenderer::renderZpl(payloadOf(width, 29, "[" + element + "]", R"({"a":"x","l":["a","b","c"]})", false, dpi));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains(message), qPrintable(error));

        TemplatePayload noLayout = payloadOf(62, 29, "[]");
        noLayout.templateInfo->layoutJson.reset();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TemplateRenderer::renderZpl(noLayout));
    }
};

QTEST_GUILESS_MAIN(TstTemplateRendererZpl)
#include "tst_template_renderer_zpl.moc"
