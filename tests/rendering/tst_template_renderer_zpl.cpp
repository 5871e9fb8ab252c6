// The ZPL text renderer: golden lines and field-data injection, and each symbology drawn as
// the printer draws it from the job's own commands and read back by ZXing.
#include "label_test_support.h"
#include "rendering/template_renderer.h"
#include "utils/console.h"
#include "zpl_job_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace qv;
using test::drawJob;
using test::DrawnSymbol;

namespace {

// Builds a payload with sides in millimetres. The JSON arguments are literal text, so a row can
// hold values such as 1e300, a string where a number belongs, or a missing key. With relative set,
// x, y and w become fractions of the label.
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
    // An empty byte array leaves the "elements" key out altogether, while "[]" inserts an empty
    // array, and both cases are used below. Malformed JSON parses to an empty array, so a typo in
    // a row comes out as a layout without elements, not as an error.
    if (!elementsJson.isEmpty())
        layout.insert(u"elements", QJsonDocument::fromJson(elementsJson).array());
    // A layout object is set even when it is empty. The case of no layout at all is made by
    // resetting this member, as failures() does.
    t.layoutJson = layout;
    p.templateInfo = t;
    p.fields = QJsonDocument::fromJson(fieldsJson).object();
    return p;
}

// Splitting at line feeds leaves an empty last entry when the job ends with one, and that entry is
// dropped so that sizes count commands lines alone. A job without the final line feed gives the
// same list, which is why the ending needs its own check.
QStringList linesOf(const QString &zpl)
{
    QStringList lines = zpl.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Console lines written while a test runs.
QStringList g_console;

} // namespace

// QtTest runs the private slots as tests. A slot named like another plus "_data" fills the table
// that the other fetches row by row with QFETCH, by column name and exact type. Some tests compare
// the job's text, others draw the job to an image and read the symbols back, so a command that is
// well formed but scans wrongly still fails.
class TstTemplateRendererZpl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The sink stays installed for the whole run and collects renderer messages into the
        // shared list. It is taken out again at the end so that later console output no longer
        // reaches that list.
        setConsoleSink([](const QString &line) { g_console << line; });
    }
    void cleanupTestCase() { setConsoleSink(nullptr); }
    // QtTest calls this before each data row, not just once per function. symbolTooLarge() counts
    // exactly one message and would otherwise see those of earlier rows.
    void init() { g_console.clear(); }

    void emptyLayoutHasSixLines()
    {
        // Lengths become dots as mm × dpi / 25.4, rounded: 62 × 203 / 25.4 = 495.5 gives 496, and
        // 29 mm gives 231.8, so 232. These five opening lines put the first element at index 5 in
        // the tests below.
        const QString zpl = TemplateRenderer::renderZpl(payloadOf(62, 29, QByteArray()));
        QCOMPARE(linesOf(zpl), (QStringList{"^XA", "^PW496", "^LL232", "^LH0,0", "^CI28", "^XZ"}));
        QVERIFY(zpl.endsWith(QLatin1Char('\n')));
    }

    void elementLines_data()
    {
        // Expected lines may hold %1 where the value "Porta" belongs; elementLines() fills it in.
        // Rows without the marker are compared as they stand.
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<QString>("line"); // empty: the element writes nothing
        QTest::newRow("text") << QByteArray(R"({"type":"text","x":2,"y":3,"w":58,"field":"a","font_size":3.5})")
                              << QByteArray(R"({"a":"Porta"})") << false << R"(^FO16,24^A0N,28,28^FB464,4,0,L,0^FH\^FD%1^FS)";
        QTest::newRow("default font 3.5 mm")
            << QByteArray(R"({"type":"text","x":2,"y":3,"w":58,"field":"a"})") << QByteArray(R"({"a":"Porta"})") << false
            << R"(^FO16,24^A0N,28,28^FB464,4,0,L,0^FH\^FD%1^FS)";
        // A missing w gives a field block of width 0, not the width of the label, and missing x
        // and y give the origin 0,0.
        QTest::newRow("no w") << QByteArray(R"({"type":"text","field":"a"})") << QByteArray(R"({"a":"Porta"})") << false
                              << R"(^FO0,0^A0N,28,28^FB0,4,0,L,0^FH\^FD%1^FS)";
        // Without hide_if_empty a text with no value still writes its line, with nothing between
        // ^FD and ^FS.
        QTest::newRow("empty not hidden") << QByteArray(R"({"type":"text","x":2,"y":3,"w":58,"field":"none"})")
                                          << QByteArray("{}") << false << R"(^FO16,24^A0N,28,28^FB464,4,0,L,0^FH\^FD^FS)";
        QTest::newRow("empty hidden") << QByteArray(R"({"type":"text","field":"none","hide_if_empty":true})") << QByteArray("{}")
                                      << false << "";
        // A relative size is a fraction of the smaller side, in millimetres: 0.1 x 29 = 2.9 mm.
        QTest::newRow("font_rel") << QByteArray(R"({"type":"text","w":10,"field":"a","font_size":0.1,"font_rel":true})")
                                  << QByteArray(R"({"a":"Porta"})") << false << R"(^FO0,0^A0N,23,23^FB80,4,0,L,0^FH\^FD%1^FS)";
        // Fractions are taken of the side they run along: x is 0.5 × 62 = 31 mm, 248 dots, and y
        // is 0.5 × 29 = 14.5 mm, 116 dots. The font keeps its default of 3.5 mm, 28 dots, since
        // relative mode alone does not scale it.
        QTest::newRow("relative x") << QByteArray(R"({"type":"text","x":0.5,"y":0.5,"w":0.5,"field":"a"})")
                                    << QByteArray(R"({"a":"Porta"})") << true
                                    << R"(^FO248,116^A0N,28,28^FB248,4,0,L,0^FH\^FD%1^FS)";
        // Three characters in Code 128 take 11 modules each, with 11 for the start, 11 for the
        // check and 13 for the stop: 68 in all. The 40 mm box is 320 dots, and 320 / 68 rounds
        // down to 4 dots a module.
        QTest::newRow("barcode") << QByteArray(R"({"type":"barcode","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                                 << QByteArray(R"({"id":"P-1"})") << false << R"(^FO40,80^BY4^BCN,96,Y,N,N^FH\^FDP-1^FS)";
        // The printer's own symbologies, the module as large as the box allows.
        QTest::newRow("qr") << QByteArray(R"({"type":"barcode","symbology":"QR","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                            << QByteArray(R"({"id":"P-1"})") << false << R"(^FO40,80^BQN,2,4^FH\^FDLA,P-1^FS)";
        // The field data holds 12 of the 13 digits because the printer works out the check digit
        // itself. The bars take 95 modules, and 320 / 95 rounds down to 3 dots.
        QTest::newRow("ean13") << QByteArray(R"({"type":"barcode","symbology":"ean13","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                               << QByteArray(R"({"id":"5601234567892"})") << false
                               << R"(^FO40,80^BY3^BEN,96,Y,N^FH\^FD560123456789^FS)";
        // The 3 after the module is the ratio of wide to narrow bars. A character then takes 15
        // modules and a gap of 1; with the start and stop characters, P-1 makes 5 × 16 - 1 = 79
        // modules, and 4 dots each come to 316 of the 320.
        QTest::newRow("code39") << QByteArray(
            R"({"type":"barcode","symbology":"CODE39","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                                << QByteArray(R"({"id":"P-1"})") << false << R"(^FO40,80^BY4,3^B3N,N,96,Y,N^FH\^FDP-1^FS)";
        // A symbology the labels do not know is Code 128, as on every other output.
        QTest::newRow("datamatrix") << QByteArray(
            R"({"type":"barcode","symbology":"DataMatrix","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                                    << QByteArray(R"({"id":"P-1"})") << false << R"(^FO40,80^BY4^BCN,96,Y,N,N^FH\^FDP-1^FS)";
        // Values the symbology refuses are marked in the field's place, 6 pt high.
        const QString refused = uR"(^FO40,80^A0N,17,17^FB320,4,0,L,0^FH\^FD[barcode err]^FS)"_qs;
        QTest::newRow("ean13 letters") << QByteArray(
            R"({"type":"barcode","symbology":"EAN13","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                                       << QByteArray(R"({"id":"56012A"})") << false << refused;
        // The check digit of 560123456789 is 2: the digits in odd places add up to 25, those in
        // even places to 31, and 25 + 3 × 31 = 118 needs 2 to reach 120. A 13-digit value ending
        // in 1 is refused, not silently corrected.
        QTest::newRow("ean13 bad check digit")
            << QByteArray(R"({"type":"barcode","symbology":"EAN13","x":5,"y":10,"w":40,"h":12,"field":"id"})")
            << QByteArray(R"({"id":"5601234567891"})") << false << refused;
        // Plain Code 39 has no lower case letters. The value is refused, not turned into upper
        // case, since the scan would then differ from the stored value.
        QTest::newRow("code39 lower case") << QByteArray(
            R"({"type":"barcode","symbology":"CODE39","x":5,"y":10,"w":40,"h":12,"field":"id"})")
                                           << QByteArray(R"({"id":"p-1"})") << false << refused;
        // A barcode without a value writes no line even though hide_if_empty is not set, unlike a
        // text.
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
        // The row's element is wrapped as the one entry of the array, so a job has the six fixed
        // lines and at most one more.
        const QStringList lines = linesOf(TemplateRenderer::renderZpl(payloadOf(62, 29, "[" + element + "]", fields, relative)));
        if (line.isEmpty()) {
            QCOMPARE(lines.size(), 6);
        } else {
            QCOMPARE(lines.size(), 7);
            // The element's line comes after ^CI28 and before ^XZ. The whole line is compared, so
            // any change to origin, font, block or escaping shows here.
            QCOMPARE(lines.at(5), line.contains(u"%1"_qs) ? line.arg(u"Porta"_qs) : line);
        }
    }

    // Field data can neither run escape sequences of its own nor end the label. In Code 128
    // data the printer's own characters are written as the invocation codes that stand for
    // them; a value beyond ASCII is no Code 128 and is marked "[barcode err]" instead.
    void fieldDataEscaping_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("code128"); // the barcode line's field data
        QTest::newRow("caret") << "A^XZ"
                               << R"(A\5EXZ)"
                               << "A><XZ";
        QTest::newRow("tilde") << "~JA"
                               << R"(\7EJA)"
                               << ">=JA";
        // The greater-than sign is plain data in a text but opens an invocation code in Code 128,
        // so the two columns differ: there it is written as >0.
        QTest::newRow("greater than") << "A>B"
                                      << "A>B"
                                      << "A>0B";
        QTest::newRow("backslash hex") << R"(AB\12)"
                                       << R"(AB\5C12)"
                                       << R"(AB\5C12)";
        // Guards against escaping twice. If the caret were replaced first, the backslash of its
        // own \5E would be escaped in a second pass, giving \5C\5C5E instead of \5C\5E.
        QTest::newRow("backslash before caret") << R"(\^)"
                                                << R"(\5C\5E)"
                                                << R"(\5C><)";
        // ^CI28 sets the printer to UTF-8, so accented letters need no escape in a text.
        QTest::newRow("utf-8 passes") << "Peça nº 5"
                                      << "Peça nº 5"
                                      << "[barcode err]";
    }
    void fieldDataEscaping()
    {
        QFETCH(QString, value);
        QFETCH(QString, data);
        QFETCH(QString, code128);
        // The escaping is checked alone first and then inside a whole job, where the text line and
        // the barcode line each carry the same value in their own form.
        QCOMPARE(TemplateRenderer::escapeZplData(value), data);
        const TemplatePayload p = payloadOf(62, 29,
                                            R"([{"type":"text","w":10,"field":"a"},{"type":"barcode","w":10,"h":5,"field":"a"}])",
                                            QJsonDocument(QJsonObject{{"a", value}}).toJson());
        const QStringList lines = linesOf(TemplateRenderer::renderZpl(p));
        QCOMPARE(lines.size(), 8);
        QVERIFY(lines.at(5).endsWith(u"^FD"_qs + data + u"^FS"_qs));
        // A refused value also passes through this check: its marker is written as a text field,
        // which ends with ^FD, the marker and ^FS just as a barcode line does.
        QVERIFY2(lines.at(6).endsWith(u"^FD"_qs + code128 + u"^FS"_qs), qPrintable(lines.at(6)));
        // The filter keeps lines that contain ^XZ anywhere, so an unescaped caret in either field
        // would add a line or alter the one found.
        QCOMPARE(lines.filter(u"^XZ"_qs), QStringList{u"^XZ"_qs}); // only the label's own end
    }

    // A Code 128 value holding ">" followed by each character that opens an invocation code,
    // the printer's own characters and control characters scans as written.
    void code128ScansAsWritten_data()
    {
        QTest::addColumn<QString>("value");
        // The "12" is added after arg() on purpose. In "%112" Qt would read the two-digit marker
        // %11, and one of the digits would be lost. The digits also show whether the printer would
        // switch to the digit-pair subset after the character.
        for (const QChar c : u"<0=123456789:;"_qs)
            QTest::addRow("> then %c", char(c.unicode())) << u"REF>%1"_qs.arg(c) + u"12"_qs;
        QTest::newRow("start code first") << ">:AB";
        // Left unescaped, >; at the start selects subset C, which packs digits in pairs: the
        // symbol would read 1234 and lose its first two characters.
        QTest::newRow("subset C first") << ">;1234";
        QTest::newRow("greater than last") << "A>";
        QTest::newRow("two greater than") << "A>>5";
        QTest::newRow("caret tilde backslash") << R"(^~\5E)";
        // Subset B covers the printable ASCII characters but no control characters, so this row
        // and the two after it pass only if the job switches subset or shifts for them. They cover
        // a control character in the middle, two in a row, and one at the end.
        QTest::newRow("tab") << "A\tB";
        QTest::newRow("line break") << "L1\r\nL2";
        QTest::newRow("control last") << "END\x04";
    }
    void code128ScansAsWritten()
    {
        QFETCH(QString, value);
        const QJsonObject code{{"type", "barcode"}, {"x", 4}, {"y", 2}, {"w", 54}, {"h", 15}, {"field", "v"}};
        const QString zpl = TemplateRenderer::renderZpl(
            payloadOf(62, 29, QJsonDocument(QJsonArray{code}).toJson(), QJsonDocument(QJsonObject{{"v", value}}).toJson()));
        QList<DrawnSymbol> symbols;
        const QImage image = drawJob(zpl, &symbols);
        QCOMPARE(symbols.size(), 1);
        // The bounds are the element's box in dots: 4 mm is 32, 2 mm is 16, 54 mm is 432 and 15 mm
        // is 120.
        QVERIFY2(QRect(32, 16, 432, 120).contains(symbols.first().area), qPrintable(zpl)); // the box
        // Comparing the whole list also fails when the reader finds a second symbol or none.
        QCOMPARE(test::readBarcodes(image, ZXing::BarcodeFormat::Code128), QStringList{value});
    }

    // Each symbology drawn from the job's commands reads back as its value, inside its box and
    // the label, next to a neighbour it must not overlap.
    void symbologiesDecode_data()
    {
        QTest::addColumn<QString>("symbology");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // what the symbol reads
        // The reader's format travels as an int, which QtTest can hold without registering the
        // enum, and is cast back before reading.
        QTest::addColumn<int>("format");
        QTest::newRow("qr address") << "QR"
                                    << "https://vezuvedi.pt/p/A-100?ref=label"
                                    << "https://vezuvedi.pt/p/A-100?ref=label" << int(ZXing::BarcodeFormat::QRCode);
        // Beyond ASCII the symbol names its character set, UTF-8.
        QTest::newRow("qr utf-8") << "QRCODE"
                                  << "Peça nº 5 ^ ~"
                                  << "Peça nº 5 ^ ~" << int(ZXing::BarcodeFormat::QRCode);
        // The euro sign is not in Latin-1, so this value cannot pass by being encoded in that set,
        // whereas the row before holds characters that Latin-1 does have.
        QTest::newRow("qr utf-8 outside latin-1") << "QR"
                                                  << "ÿþ€"
                                                  << "ÿþ€" << int(ZXing::BarcodeFormat::QRCode);
        // The value is one digit short, and the symbol reads back with the check digit 2 added, so
        // here the expected text differs from the input.
        QTest::newRow("ean13 12 digits") << "EAN13"
                                         << "560123456789"
                                         << "5601234567892" << int(ZXing::BarcodeFormat::EAN13);
        QTest::newRow("ean13 13 digits") << "EAN13"
                                         << "5601234567892"
                                         << "5601234567892" << int(ZXing::BarcodeFormat::EAN13);
        QTest::newRow("code39") << "CODE39"
                                << "A-1$5"
                                << "A-1$5" << int(ZXing::BarcodeFormat::Code39);
        QTest::newRow("datamatrix is code 128") << "DATAMATRIX"
                                                << "QV-77"
                                                << "QV-77" << int(ZXing::BarcodeFormat::Code128);
        QTest::newRow("qr control characters") << "QR"
                                               << "L1\r\nL2\t^~"
                                               << "L1\r\nL2\t^~" << int(ZXing::BarcodeFormat::QRCode);
        QTest::newRow("code 128 invocations") << "CODE128"
                                              << "A>B>:C"
                                              << "A>B>:C" << int(ZXing::BarcodeFormat::Code128);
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
        // The text starts at 32 mm, dot 256, while the barcode's box ends at dot 240. That leaves
        // 16 dots between them, so a symbol that grew past its box would soon run into the text
        // and stop reading.
        const QJsonObject text{{"type", "text"}, {"x", 32}, {"y", 2}, {"w", 28}, {"field", "v"}};
        const QByteArray elements = QJsonDocument(QJsonArray{code, text}).toJson();
        const QString zpl = TemplateRenderer::renderZpl(
            payloadOf(62, 29, elements, QJsonDocument(QJsonObject{{"v", value}}).toJson()));
        QList<DrawnSymbol> symbols;
        const QImage image = drawJob(zpl, &symbols);
        QCOMPARE(symbols.size(), 1);
        const QRect box(16, 16, 224, 160);
        // Both bounds are needed: the box proves the module was chosen to fit, and the image
        // proves that nothing runs off the label.
        QVERIFY2(box.contains(symbols.first().area), qPrintable(zpl));
        QVERIFY(image.rect().contains(symbols.first().area));
        const auto read = test::readBarcode(image, ZXing::BarcodeFormat(format));
        QVERIFY(read);
        QCOMPARE(QString::fromStdString(read->text()), expected);
        // A value beyond ASCII must also carry an ECI, the marker naming its character set. A
        // reader may guess UTF-8 correctly without it, so equal text alone would not prove that
        // other scanners read the same.
        const bool beyondAscii = std::any_of(value.cbegin(), value.cend(), [](QChar c) { return c.unicode() > 0x7F; });
        if (beyondAscii)
            QVERIFY2(read->hasECI(), qPrintable(zpl.left(200)));
    }

    // A barcode that does not fit its box even at one dot a module is drawn at one dot and
    // named on the console; the rest of the label prints.
    void symbolTooLarge_data()
    {
        QTest::addColumn<QString>("symbology");
        QTest::addColumn<QString>("value");
        // QtTest checks the type of each value against its column, so whole sizes have to be
        // written as 20.0; a bare 20 would be an int and stop the test.
        QTest::addColumn<double>("boxMm");
        QTest::addColumn<QString>("command"); // the symbol at one dot a module
        QTest::addColumn<int>("format");
        // 175 modules in 160 dots.
        QTest::newRow("code 39") << "CODE39"
                                 << "PN-100002" << 20.0 << "^BY1,3^B3N," << int(ZXing::BarcodeFormat::Code39);
        // The 15 mm box is 120 dots, and 11 characters need 156 modules.
        QTest::newRow("code 128") << "CODE128"
                                  << "PART-ABCDEF" << 15.0 << "^BY1^BCN," << int(ZXing::BarcodeFormat::Code128);
        // 95 modules do not go into 80 dots.
        QTest::newRow("ean13") << "EAN13"
                               << "5601234567892" << 10.0 << "^BY1^BEN," << int(ZXing::BarcodeFormat::EAN13);
        // A box of 2 mm is 16 dots, less than the 21 modules of even the smallest QR code. The
        // last number of ^BQN is the dots per module.
        QTest::newRow("qr") << "QR"
                            << "https://vezuvedi.pt/p/A-100" << 2.0 << "^BQN,2,1^" << int(ZXing::BarcodeFormat::QRCode);
        // Beyond ASCII the QR code is sent as a graphic field, ^GFA, not as the printer's own QR
        // command, so this row looks for no module number.
        QTest::newRow("qr beyond ascii") << "QR"
                                         << "Peça nº 5" << 2.0 << "^GFA," << int(ZXing::BarcodeFormat::QRCode);
        QTest::newRow("datamatrix is code 128")
            << "DATAMATRIX"
            << "https://qv.pt/p/77" << 2.0 << "^BY1^BCN," << int(ZXing::BarcodeFormat::Code128);
    }
    void symbolTooLarge()
    {
        QFETCH(QString, symbology);
        QFETCH(QString, value);
        QFETCH(double, boxMm);
        QFETCH(QString, command);
        QFETCH(int, format);
        // 100 x 50 mm at 203 dpi: the code at the top left, a text below it.
        const QJsonObject code{{"type", "barcode"}, {"symbology", symbology}, {"x", 5}, {"y", 5}, {"w", boxMm}, {"h", boxMm},
                               {"field", "v"}};
        const QJsonObject text{{"type", "text"}, {"x", 5}, {"y", 35}, {"w", 90}, {"field", "name"}};
        const QString zpl = TemplateRenderer::renderZpl(
            payloadOf(100, 50, QJsonDocument(QJsonArray{code, text}).toJson(),
                      QJsonDocument(QJsonObject{{"v", value}, {"name", "Porta frente"}}).toJson()));
        const QStringList lines = linesOf(zpl);
        // Six fixed lines, the barcode and the text: a symbol that is too large neither drops its
        // own line nor the one that follows.
        QCOMPARE(lines.size(), 8);
        QVERIFY2(lines.at(5).contains(command), qPrintable(zpl));
        QVERIFY(lines.at(6).endsWith(u"^FDPorta frente^FS"_qs));
        // The message has to appear exactly once and name the field, so whoever prints the label
        // can find the element to enlarge.
        QCOMPARE(g_console.filter(u"barcode of field \"v\" does not fit its box"_qs).size(), 1);
        // The symbol at one dot a module reads back (cut out and enlarged dot for dot: the
        // reader wants more than one pixel a module).
        QList<DrawnSymbol> symbols;
        const QImage image = drawJob(zpl, &symbols);
        QCOMPARE(symbols.size(), 1);
        // The 20 dots added on each side keep the blank margin that readers need around the bars.
        // The text below starts at 35 mm, dot 280, well under the largest box in the table, which
        // ends at dot 200.
        const QImage symbol = image.copy(symbols.first().area.adjusted(-20, -20, 20, 20));
        // The fast transformation repeats pixels without smoothing, so each one-dot bar becomes
        // exactly two pixels wide with sharp edges.
        const QImage doubled = symbol.scaled(symbol.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QCOMPARE(test::readBarcodes(doubled, ZXing::BarcodeFormat(format)), QStringList{value});
    }

    // A QR beyond ASCII whose box would take a larger graphic field than the printer keeps
    // (99999 bytes) is drawn at a module whose field it keeps whole.
    void graphicFieldKeptWhole()
    {
        // Each repeat is 10 characters but 12 bytes in UTF-8, so the 60 repeats make 720 bytes,
        // enough to need a large symbol.
        QString value;
        for (int i = 0; i < 60; ++i)
            value += u"Peça nº 5 "_qs;
        // 150 x 150 mm at 203 dpi, the code in a 140 mm box: 93 modules, ten dots a module
        // fitting the box.
        const QJsonObject code{{"type", "barcode"}, {"symbology", "QR"}, {"x", 5},      {"y", 5},
                               {"w", 140},          {"h", 140},          {"field", "v"}};
        const QString zpl = TemplateRenderer::renderZpl(
            payloadOf(150, 150, QJsonDocument(QJsonArray{code}).toJson(), QJsonDocument(QJsonObject{{"v", value}}).toJson()));
        const auto field = QRegularExpression(u"\\^GFA,(\\d+),"_qs).match(zpl);
        QVERIFY2(field.hasMatch(), qPrintable(zpl.left(200)));
        // The first number of ^GFA is the byte count. At ten dots a module the symbol alone is 930
        // dots wide, 117 bytes a row, and 930 rows make 108810 bytes, over the limit. At nine dots
        // it is 837 wide, and 105 × 837 = 87885 bytes fit.
        QVERIFY2(field.captured(1).toInt() <= 99999, qPrintable(field.captured(1)));
        QList<DrawnSymbol> symbols;
        const QImage image = drawJob(zpl, &symbols);
        QCOMPARE(symbols.size(), 1);
        QVERIFY(QRect(40, 40, 1118, 1118).contains(symbols.first().area));
        const auto read = test::readBarcode(image, ZXing::BarcodeFormat::QRCode);
        QVERIFY(read);
        QCOMPARE(QString::fromStdString(read->text()), value);
        QVERIFY(read->hasECI());
    }

    // Positions and sizes within the ranges the printer takes: origins and field sizes 0 to
    // 32000 dots, field blocks no wider than the label nor than 9999 dots, bars at least one dot high, label
    // sides at least 2 dots across and 1 along; a label larger than 32000 dots a side fails.
    void zplNumbers_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("expected"); // in the job, or in the error
        QTest::addColumn<bool>("fails");
        // The markers are replaced in a copy for each row, since replace() changes the array it is
        // called on. Values are put in as text, which lets JSON carry numbers such as 1e300.
        const QByteArray text = R"({"type":"text","field":"a","x":%1,"y":%2,"w":%3})";
        const QByteArray bar = R"({"type":"barcode","field":"a","x":1,"y":1,"w":40,"h":%1})";
        QTest::newRow("negative origin") << 62.0 << 29.0 << 203
                                         << QByteArray(text).replace("%1", "-10").replace("%2", "-5").replace("%3", "20")
                                         << "^FO0,0^A0N" << false;
        // These values are far beyond an int. Converting such a double to an int is undefined in
        // C++, so the limit has to be applied while the number is still a double.
        QTest::newRow("origin far past the label")
            << 62.0 << 29.0 << 203 << QByteArray(text).replace("%1", "1e12").replace("%2", "1e300").replace("%3", "20")
            << "^FO32000,32000^A0N" << false;
        QTest::newRow("negative block") << 62.0 << 29.0 << 203
                                        << QByteArray(text).replace("%1", "0").replace("%2", "0").replace("%3", "-40") << "^FB0,4"
                                        << false;
        // 496 is the label's own width in dots, which is the limit here because it is below 9999.
        QTest::newRow("block wider than the label")
            << 62.0 << 29.0 << 203 << QByteArray(text).replace("%1", "0").replace("%2", "0").replace("%3", "1e6") << "^FB496,4"
            << false;
        // The label is 15984 dots wide and the block asks for 15185, so the printer's limit of
        // 9999 applies instead of the label's width.
        QTest::newRow("block on a 2 m label")
            << 2000.0 << 29.0 << 203 << QByteArray(text).replace("%1", "0").replace("%2", "0").replace("%3", "1900")
            << "^FB9999,4" << false;
        QTest::newRow("negative bar height") << 62.0 << 29.0 << 203 << QByteArray(bar).replace("%1", "-5") << "^BCN,1," << false;
        QTest::newRow("no bar height") << 62.0 << 29.0 << 203 << QByteArray(bar).replace("%1", "0") << "^BCN,1," << false;
        QTest::newRow("bar height past the range")
            << 62.0 << 29.0 << 203 << QByteArray(bar).replace("%1", "1e9") << "^BCN,32000," << false;
        // 0.1 mm rounds to 1 dot and 0.05 mm to 0, and both are raised to the least the printer
        // takes. The line feeds in the expected text keep ^PW2 from matching a longer number such
        // as ^PW20.
        QTest::newRow("tiny label") << 0.1 << 0.05 << 203 << QByteArray(bar).replace("%1", "5") << "^PW2\n^LL1\n" << false;
        // 4003 mm is 31992.5 dots, just inside the limit of 32000.
        QTest::newRow("largest label") << 4003.0 << 4003.0 << 203 << QByteArray(bar).replace("%1", "5") << "^PW31992\n^LL31992\n"
                                       << false;
        QTest::newRow("1e6 mm label") << 1e6 << 29.0 << 203 << QByteArray(bar).replace("%1", "5")
                                      << "The label of 1000000 × 29 mm at 203 dpi is too large for a ZPL printer "
                                         "(7992126 × 232 dots; at most 32000 a side)."
                                      << true;
        // The dot count passes the range of an int here, so the size check must work on the
        // unrounded double.
        QTest::newRow("huge resolution") << 62.0 << 29.0 << 2147483647 << QByteArray(bar).replace("%1", "5")
                                         << "at 2147483647 dpi is too large for a ZPL printer" << true;
        // The message rounds sides to two decimals at most and writes 100000 in full, not as
        // 1e+05.
        QTest::newRow("two decimals") << 62.123456 << 1e5 << 300 << QByteArray(bar).replace("%1", "5")
                                      << "The label of 62.12 × 100000 mm at 300 dpi" << true;
    }
    void zplNumbers()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(int, dpi);
        QFETCH(QByteArray, element);
        QFETCH(QString, expected);
        QFETCH(bool, fails);
        const TemplatePayload p = payloadOf(width, height, "[" + element + "]", R"({"a":"A-1"})", false, dpi);
        // If nothing is thrown the error stays empty and the check below fails, so no separate
        // test for the throw is needed.
        if (fails) {
            QString error;
            try {
                TemplateRenderer::renderZpl(p);
            } catch (const std::runtime_error &e) {
                error = QString::fromUtf8(e.what());
            }
            QVERIFY2(error.contains(expected), qPrintable(error));
            return;
        }
        const QString zpl = TemplateRenderer::renderZpl(p);
        QVERIFY2(zpl.contains(expected), qPrintable(zpl));
        // Every number of every command within 0..32000.
        static const QRegularExpression number(u"-?\\d+"_qs);
        for (const QString &line : linesOf(zpl)) {
            // Field data is cut off first, since the value A-1 would otherwise be read as the
            // number -1. On lines without ^FD indexOf() gives -1, and left() then returns the
            // whole line.
            const QString commands = line.left(line.indexOf(u"^FD"_qs));
            for (auto it = number.globalMatch(commands); it.hasNext();) {
                // Parsed as 64 bits, so a number past the int range is still read correctly and
                // reported as too large.
                const qint64 n = it.next().captured().toLongLong();
                QVERIFY2(n >= 0 && n <= 32000, qPrintable(line));
            }
        }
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
        // 1 × the smaller side, 29 mm, is the full height of the label: 232 dots.
        QTest::newRow("relative 1") << 29.0 << QByteArray(R"({"type":"text","field":"a","font_size":1,"font_rel":true})") << 232;
        // Zero is taken as a size and raised to 10 dots; it does not fall back to the default of
        // 3.5 mm.
        QTest::newRow("zero") << 29.0 << QByteArray(R"({"type":"text","field":"a","font_size":0})") << 10;
        QTest::newRow("negative") << 29.0 << QByteArray(R"({"type":"text","field":"a","font_size":-1e300})") << 10;
        // The font would be 35965 dots. The label is 31969 dots high, below 32000, so the label's
        // height is the limit that counts.
        QTest::newRow("4 m label, 4.5 m font")
            << 4000.0 << QByteArray(R"({"type":"text","field":"a","font_size":4500})") << 31969;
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
        // The font's height and width are written as the same number, so both have to be limited
        // alike.
        QCOMPARE(m.captured(2).toInt(), dots);
        const int labelDots = QRegularExpression(u"\\^LL(\\d+)"_qs).match(lines.join(u'\n')).captured(1).toInt();
        // Checks the table itself against the rule. The minimum of 10 is applied last, so it would
        // win on a label lower than 10 dots.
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
        // 22.5 mm rounds to 180 dots, exactly two dots for each of the 90 modules, so a box that
        // is filled to the last dot counts as fitting.
        QTest::newRow("snug box") << 22.5 << "A-100" << 2;      // 180 dots
        QTest::newRow("one dot") << 20.0 << "PART-ABCDEF" << 1; // 160 dots, 156 modules
        QTest::newRow("does not fit") << 10.0 << "PART-ABCDEF" << 1;
        // One character is 46 modules, and the box of 3996 dots would allow 86 dots each; 10 is
        // the upper limit.
        QTest::newRow("capped") << 500.0 << "A" << 10;
    }
    void code128Module()
    {
        QFETCH(double, boxMm);
        QFETCH(QString, value);
        QFETCH(int, module);
        const QJsonObject code{{"type", "barcode"}, {"x", 0}, {"y", 0}, {"w", boxMm}, {"h", 10}, {"field", "v"}};
        // The label is 600 mm wide so that the widest box, 500 mm, lies fully on it and the module
        // depends on the box alone.
        const QString zpl = TemplateRenderer::renderZpl(
            payloadOf(600, 29, QJsonDocument(QJsonArray{code}).toJson(), QJsonDocument(QJsonObject{{"v", value}}).toJson()));
        const auto m = QRegularExpression(u"\\^BY(\\d+)\\^BCN,"_qs).match(zpl);
        QVERIFY2(m.hasMatch(), qPrintable(zpl));
        QCOMPARE(m.captured(1).toInt(), module);
    }

    void resolution()
    {
        // At 300 dpi 100 mm is 1181.1 dots and 150 mm is 1771.7, so one side rounds down and the
        // other up.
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
        // A number written as a string is refused, not converted, and the message has to name the
        // key.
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
            // The fields hold both a plain value and a list, so the rows on max_items fail because
            // of that key and not for lack of a list.
            TemplateRenderer::renderZpl(payloadOf(width, 29, "[" + element + "]", R"({"a":"x","l":["a","b","c"]})", false, dpi));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(error.contains(message), qPrintable(error));

        // An empty layout renders, as the first test shows, but a missing one must throw. This
        // part does not depend on the row and runs again with each.
        TemplatePayload noLayout = payloadOf(62, 29, "[]");
        noLayout.templateInfo->layoutJson.reset();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TemplateRenderer::renderZpl(noLayout));
    }
};

// Runs with a QCoreApplication and no GUI. QImage works that way, while QPixmap or text drawn with
// a QFont would need a GUI application. The moc file is included after the class because a class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstTemplateRendererZpl)
#include "tst_template_renderer_zpl.moc"
