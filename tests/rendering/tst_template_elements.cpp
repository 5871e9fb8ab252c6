// The layout readers shared by the renderers: normalisation, field text, colours, numbers and
// barcode kinds.
#include "rendering/label_barcode.h"
#include "rendering/template_elements.h"
#include "rendering/template_payload.h"
#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace qv;

namespace {

QJsonObject obj(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

class TstTemplateElements : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void elementsAreCopiedObjects()
    {
        const QJsonObject layout = obj(R"({"elements":[1,"x",{"type":"text"},null,{"type":"rect"}]})");
        const QList<QJsonObject> list = TemplateElements::elements(layout);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(1).value(u"type").toString(), u"rect"_qs);
        QVERIFY(TemplateElements::elements(obj(R"({"elements":{"a":1}})")).isEmpty());
    }

    void normalise_data()
    {
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("value"); // -1: key absent
        const QByteArray rel = R"({"canvas_mode":"relative","elements":[%1]})";
        auto relative = [&](const char *e) { return QByteArray(rel).replace("%1", e); };
        QTest::newRow("x clamped to 1") << relative(R"({"x":1.4})") << "x" << 62.0;
        QTest::newRow("x clamped to 0") << relative(R"({"x":-0.2})") << "x" << 0.0;
        QTest::newRow("y of height") << relative(R"({"y":0.5})") << "y" << 50.0;
        QTest::newRow("numeric text") << relative(R"({"w":"0.5"})") << "w" << 31.0;
        QTest::newRow("missing h becomes 0") << relative(R"({})") << "h" << 0.0;
        QTest::newRow("rel element") << QByteArray(R"({"elements":[{"rel":true,"x":0.5}]})") << "x" << 31.0;
        QTest::newRow("rel as text") << QByteArray(R"({"elements":[{"rel":"true","x":0.5}]})") << "x" << 0.5;
        QTest::newRow("absolute untouched") << QByteArray(R"({"canvas_mode":"absolute","elements":[{"x":0.5}]})") << "x" << 0.5;
        QTest::newRow("font_rel 0.1") << QByteArray(R"({"elements":[{"font_rel":true,"font_size":0.1}]})") << "font_size"
                                      << 0.1 * 62 / 0.353;
        QTest::newRow("font_rel clamped") << QByteArray(R"({"elements":[{"font_rel":true,"font_size":2}]})") << "font_size"
                                          << 62 / 0.353;
        QTest::newRow("font_rel absent stays absent") << QByteArray(R"({"elements":[{"font_rel":true}]})") << "font_size" << -1.0;
        QTest::newRow("font_rel 0 stays 0") << QByteArray(R"({"elements":[{"font_rel":true,"font_size":0}]})") << "font_size"
                                            << 0.0;
    }
    void normalise()
    {
        QFETCH(QByteArray, layout);
        QFETCH(QString, key);
        QFETCH(double, value);
        const QList<QJsonObject> out = TemplateElements::normaliseElements(obj(layout), 62, 100);
        QCOMPARE(out.size(), 1);
        if (value < 0)
            QVERIFY(!out.first().contains(key));
        else
            QVERIFY2(qAbs(out.first().value(key).toDouble() - value) < 1e-9,
                     qPrintable(QString::number(out.first().value(key).toDouble())));
    }

    void fontRelInMillimetres()
    {
        const auto out = TemplateElements::normaliseElements(obj(R"({"elements":[{"font_rel":true,"font_size":0.1}]})"), 62, 29,
                                                             TemplateElements::FontRel::Millimetres);
        QVERIFY(qAbs(out.first().value(u"font_size").toDouble() - 2.9) < 1e-9);
    }

    void resolveText_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<QString>("text");
        QTest::newRow("text") << QByteArray(R"({"field":"a"})") << "Porta";
        QTest::newRow("computed when no field") << QByteArray(R"({"computed":"a"})") << "Porta";
        QTest::newRow("computed when field null") << QByteArray(R"({"field":null,"computed":"a"})") << "Porta";
        QTest::newRow("neither") << QByteArray(R"({})") << "";
        QTest::newRow("integer") << QByteArray(R"({"field":"n"})") << "3";
        // Qt's JSON reader keeps no difference between 3.0 and 3: both print as an integer.
        QTest::newRow("integral real") << QByteArray(R"({"field":"r"})") << "3";
        QTest::newRow("real 12.50") << QByteArray(R"({"field":"p"})") << "12.5";
        QTest::newRow("bool") << QByteArray(R"({"field":"b"})") << "true";
        QTest::newRow("null") << QByteArray(R"({"field":"z","prefix":"P"})") << "";
        QTest::newRow("list default separator") << QByteArray(R"({"field":"l","max_items":2})") << "x | y";
        QTest::newRow("list separator") << QByteArray(R"({"field":"l","separator":", "})") << "x, y, z";
        QTest::newRow("list items text forms") << QByteArray(R"({"field":"m","separator":"/"})") << "1//2.5";
        QTest::newRow("empty list") << QByteArray(R"({"field":"e","prefix":"P"})") << "";
        QTest::newRow("prefix suffix") << QByteArray(R"({"field":"a","prefix":"[","suffix":"]"})") << "[Porta]";
        QTest::newRow("max_chars after prefix") << QByteArray(R"({"field":"a","prefix":"Peça:","max_chars":5})") << "Peça:";
        QTest::newRow("max_chars longer") << QByteArray(R"({"field":"a","max_chars":50})") << "Porta";
        QTest::newRow("missing field") << QByteArray(R"({"field":"nope","prefix":"P"})") << "";
    }
    void resolveText()
    {
        QFETCH(QByteArray, element);
        QFETCH(QString, text);
        const QJsonObject fields = obj(
            R"({"a":"Porta","n":3,"r":3.0,"p":12.50,"l":["x","y","z"],"e":[],"z":null,"b":true,"m":[1,null,2.5]})");
        QCOMPARE(TemplateElements::resolveText(obj(element), fields), text);
    }

    void resolveTextKinds()
    {
        const QJsonObject fields = obj(R"({"a":"Porta","l":["x","y"]})");
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, TemplateElements::resolveText(obj(R"({"field":"l","max_items":"1"})"), fields));
        QVERIFY_THROWS_EXCEPTION(std::range_error, TemplateElements::resolveText(obj(R"({"field":"l","max_items":-1})"), fields));
        QVERIFY_THROWS_EXCEPTION(std::range_error, TemplateElements::resolveText(obj(R"({"field":"a","max_chars":-1})"), fields));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, TemplateElements::resolveText(obj(R"({"field":"a","max_chars":"3"})"), fields));
        // Not read where it does not apply: "max_items" on a text value, "max_chars" on empty.
        QCOMPARE(TemplateElements::resolveText(obj(R"({"field":"a","max_items":"x"})"), fields), u"Porta"_qs);
        QCOMPARE(TemplateElements::resolveText(obj(R"({"field":"none","max_chars":"x"})"), fields), QString());
    }

    void parseHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour"); // invalid: no colour
        QTest::newRow("#RGB") << "#0F0" << QColor(0, 255, 0, 255);
        QTest::newRow("RRGGBB lower") << "ff8000" << QColor(255, 128, 0, 255);
        QTest::newRow("AARRGGBB") << "80FF0000" << QColor(255, 0, 0, 128);
        QTest::newRow("spaces") << "  #000000 " << QColor(0, 0, 0, 255);
        QTest::newRow("five digits") << "#12345" << QColor();
        QTest::newRow("four digits") << "#F00F" << QColor();
        QTest::newRow("not hex") << "#GG0000" << QColor();
        QTest::newRow("sign") << "#+12345" << QColor();
        QTest::newRow("empty") << "" << QColor();
        QTest::newRow("two hashes") << "##000" << QColor();
    }
    void parseHex()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        const auto parsed = TemplateElements::parseHex(QJsonValue(text));
        QCOMPARE(parsed.has_value(), colour.isValid());
        if (parsed)
            QCOMPARE(parsed->rgba(), colour.rgba());
        QVERIFY(!TemplateElements::parseHex(QJsonValue()));
    }

    void asNum_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<double>("number");
        QTest::newRow("number") << QJsonValue(2.5) << 2.5;
        QTest::newRow("numeric text") << QJsonValue(u" 3.25 "_qs) << 3.25;
        QTest::newRow("text") << QJsonValue(u"3mm"_qs) << 0.0;
        QTest::newRow("bool") << QJsonValue(true) << 0.0;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << 0.0;
    }
    void asNum()
    {
        QFETCH(QJsonValue, value);
        QFETCH(double, number);
        QCOMPARE(TemplateElements::asNum(value), number);
    }

    void barcodeKinds_data()
    {
        QTest::addColumn<QString>("symbology");
        QTest::addColumn<int>("kind");
        QTest::newRow("QR") << "QR" << int(BarcodeKind::QrCode);
        QTest::newRow("QRCODE") << "QRCODE" << int(BarcodeKind::QrCode);
        QTest::newRow("CODE39") << "CODE39" << int(BarcodeKind::Code39);
        QTest::newRow("EAN13") << "EAN13" << int(BarcodeKind::Ean13);
        QTest::newRow("EAN-13") << "EAN-13" << int(BarcodeKind::Code128);
        QTest::newRow("CODE128") << "CODE128" << int(BarcodeKind::Code128);
        QTest::newRow("other") << "PDF417" << int(BarcodeKind::Code128);
    }
    void barcodeKinds()
    {
        QFETCH(QString, symbology);
        QFETCH(int, kind);
        QCOMPARE(int(barcodeFor(symbology)), kind);
    }

    void barcodeValidation_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ean13 12 digits") << int(BarcodeKind::Ean13) << "590123412345" << true;
        QTest::newRow("ean13 good check") << int(BarcodeKind::Ean13) << "5901234123457" << true;
        QTest::newRow("ean13 bad check") << int(BarcodeKind::Ean13) << "5901234123458" << false;
        QTest::newRow("ean13 short") << int(BarcodeKind::Ean13) << "12345" << false;
        QTest::newRow("ean13 letters") << int(BarcodeKind::Ean13) << "59012341234A" << false;
        QTest::newRow("code128 non-ascii") << int(BarcodeKind::Code128) << "Peça" << false;
        QTest::newRow("code128 ascii") << int(BarcodeKind::Code128) << "a-Z 09/+" << true;
        QTest::newRow("qr unicode") << int(BarcodeKind::QrCode) << "Peça nº 5" << true;
    }
    void barcodeValidation()
    {
        QFETCH(int, kind);
        QFETCH(QString, value);
        QFETCH(bool, valid);
        bool ok = true;
        try {
            const EncodedBarcode code = encodeBarcode(BarcodeKind(kind), value);
            QVERIFY(code.width > 0);
        } catch (const std::invalid_argument &) {
            ok = false;
        }
        QCOMPARE(ok, valid);
    }

    // The sizes named in the texts shown to people carry at most two decimals.
    void sizeTexts_data()
    {
        QTest::addColumn<QString>("check"); // "width", "height" or "margin"
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("message");
        QTest::newRow("width") << "width" << -62.1235 << "Label width must be above 0 (got -62.12).";
        QTest::newRow("height rounds up") << "height" << -0.005 << "Label height must be above 0 (got -0.01).";
        QTest::newRow("width 0") << "width" << 0.0 << "Label width must be above 0 (got 0).";
        QTest::newRow("tiny negative") << "width" << -1e-9 << "Label width must be above 0 (got 0).";
        QTest::newRow("margin") << "margin" << -2.345678 << "Label top margin must not be negative (got -2.35).";
        QTest::newRow("margin whole") << "margin" << -3.0 << "Label top margin must not be negative (got -3).";
    }
    void sizeTexts()
    {
        QFETCH(QString, check);
        QFETCH(double, value);
        QFETCH(QString, message);
        TemplatePayload p;
        TemplateInfo t;
        t.widthMm = check == u"width" ? value : 62.0;
        t.heightMm = check == u"height" ? value : 29.0;
        t.layoutJson = QJsonObject();
        p.templateInfo = t;
        QString error;
        try {
            if (check == u"margin")
                TemplateElements::requireNonNegative(value, "top margin");
            else
                TemplateElements::checkedLabelSize(p, false);
        } catch (const std::runtime_error &e) {
            error = QString::fromUtf8(e.what());
        }
        QCOMPARE(error, message);
    }
};

QTEST_GUILESS_MAIN(TstTemplateElements)
#include "tst_template_elements.moc"
