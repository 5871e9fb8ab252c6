// Reading the print payload and adapting legacy payloads.
#include "rendering/legacy_template_adapter.h"
#include "rendering/template_payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace qv;

namespace {

QJsonObject obj(const char *json)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad fixture: %s", json);
    return doc.object();
}

} // namespace

class TstTemplatePayload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void legacyShapeDetection_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("parsed");      // tryParse gives a payload
        QTest::addColumn<bool>("adapted");     // adapt gives a payload
        QTest::addColumn<bool>("hasTemplate"); // the parsed payload has a template
        QTest::newRow("labels object only") << QByteArray(R"({"labels":{"part_name":"X"}})") << false << true << false;
        QTest::newRow("labels + template null") << QByteArray(R"({"labels":{"a":1},"template":null})") << true << false << false;
        QTest::newRow("labels array") << QByteArray(R"({"labels":[1,2]})") << false << false << false;
        QTest::newRow("labels null") << QByteArray(R"({"labels":null})") << false << false << false;
        QTest::newRow("template object") << QByteArray(R"({"template":{"width_mm":62}})") << true << false << true;
        QTest::newRow("template not object") << QByteArray(R"({"template":"x"})") << true << false << false;
        QTest::newRow("empty") << QByteArray("{}") << true << false << false;
    }
    void legacyShapeDetection()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, parsed);
        QFETCH(bool, adapted);
        QFETCH(bool, hasTemplate);
        const QJsonObject o = obj(json.constData());
        const auto p = TemplatePayload::tryParse(o);
        QCOMPARE(p.has_value(), parsed);
        if (p) {
            QCOMPARE(p->templateInfo.has_value(), hasTemplate);
            QVERIFY(p->fields.isEmpty());
        }
        QCOMPARE(LegacyTemplateAdapter::adapt(o).has_value(), adapted);
    }

    void payloadKeys()
    {
        const auto p = TemplatePayload::tryParse(obj(R"({"company_logo_url":5,"fields":[1]})"));
        QVERIFY(p);
        QCOMPARE(p->companyLogoUrl, std::optional<QString>(u"5"_qs));
        QVERIFY(p->fields.isEmpty());

        const auto q = TemplatePayload::tryParse(
            obj(R"({"company_logo_url":null,"fields":{"a":"b","n":[1,2]},"entity_type":"part"})"));
        QVERIFY(q);
        QVERIFY(!q->companyLogoUrl);
        QCOMPARE(q->fields.value(u"a").toString(), u"b"_qs);
        QCOMPARE(q->fields.value(u"n").toArray().size(), 2);
    }

    void templateNumbers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("width"); // -1: absent
        QTest::addColumn<int>("dpi");
        QTest::newRow("number 62") << QByteArray(R"({"width_mm":62})") << 62.0 << 203;
        QTest::newRow("text 62") << QByteArray(R"({"width_mm":"62"})") << 62.0 << 203;
        QTest::newRow("text 62.5") << QByteArray(R"({"width_mm":"62.5"})") << 62.5 << 203;
        QTest::newRow("text 62mm") << QByteArray(R"({"width_mm":"62mm"})") << -1.0 << 203;
        QTest::newRow("bool width") << QByteArray(R"({"width_mm":true})") << -1.0 << 203;
        QTest::newRow("dpi 300.9") << QByteArray(R"({"dpi":300.9})") << -1.0 << 300;
        QTest::newRow("dpi text 300") << QByteArray(R"({"dpi":"300"})") << -1.0 << 300;
        QTest::newRow("dpi text 300.5") << QByteArray(R"({"dpi":"300.5"})") << -1.0 << 203;
        QTest::newRow("dpi object") << QByteArray(R"({"dpi":{}})") << -1.0 << 203;
    }
    void templateNumbers()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, width);
        QFETCH(int, dpi);
        const TemplateInfo t = TemplateInfo::fromJson(obj(json.constData()));
        if (width < 0)
            QVERIFY(!t.widthMm);
        else
            QCOMPARE(t.widthMm.value_or(-1), width);
        QCOMPARE(t.dpi, dpi);
    }

    void templateTexts()
    {
        const TemplateInfo a = TemplateInfo::fromJson(obj(R"({"engine":"ZPL","name":7,"layout_json":"{}"})"));
        QCOMPARE(a.engine, u"zpl"_qs);
        QCOMPARE(a.name, std::optional<QString>(u"7"_qs));
        QVERIFY(!a.layoutJson);
        const TemplateInfo b = TemplateInfo::fromJson(obj(R"({"layout_json":{"elements":[]}})"));
        QCOMPARE(b.engine, u"pdf"_qs);
        QVERIFY(!b.name);
        QVERIFY(b.layoutJson && b.layoutJson->contains(u"elements"));
    }

    void adaptSizes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::newRow("no type") << QByteArray(R"({"labels":{}})") << "Legacy B1" << 62.0 << 110.0;
        QTest::newRow("Zebra") << QByteArray(R"({"labels":{},"printer_type":"Zebra"})") << "Legacy ZEBRA" << 100.0 << 150.0;
        QTest::newRow("z") << QByteArray(R"({"labels":{},"printer_type":"z"})") << "Legacy Z" << 100.0 << 150.0;
        QTest::newRow("B2") << QByteArray(R"({"labels":{},"printer_type":"B2"})") << "Legacy B2" << 50.0 << 60.0;
        QTest::newRow("QL") << QByteArray(R"({"labels":{},"printer_type":"QL"})") << "Legacy QL" << 62.0 << 110.0;
        QTest::newRow("type null") << QByteArray(R"({"labels":{},"printer_type":null})") << "Legacy B1" << 62.0 << 110.0;
    }
    void adaptSizes()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, name);
        QFETCH(double, width);
        QFETCH(double, height);
        const auto p = LegacyTemplateAdapter::adapt(obj(json.constData()));
        QVERIFY(p && p->templateInfo);
        QCOMPARE(p->templateInfo->name.value_or(QString()), name);
        QCOMPARE(*p->templateInfo->widthMm, width);
        QCOMPARE(*p->templateInfo->heightMm, height);
        QCOMPARE(p->templateInfo->dpi, 203);
        QCOMPARE(p->templateInfo->engine, u"pdf"_qs);
        QVERIFY(!p->companyLogoUrl);
        QVERIFY(p->templateInfo->layoutJson);
    }

    void adaptCopiesLabelsAsFields()
    {
        const auto p = LegacyTemplateAdapter::adapt(obj(R"({"labels":{"part_name":"Door","quantity":2}})"));
        QVERIFY(p);
        QCOMPARE(p->fields.value(u"part_name").toString(), u"Door"_qs);
        QCOMPARE(p->fields.value(u"quantity").toInt(), 2);
    }

    // The worked example for the 62 × 110 mm label, element by element.
    void legacyLayout62x110()
    {
        const QJsonObject layout = LegacyTemplateAdapter::legacyLayoutJson(62, 110);
        QCOMPARE(layout.value(u"canvas_mode").toString(), u"absolute"_qs);
        const QJsonArray el = layout.value(u"elements").toArray();
        QCOMPARE(el.size(), 13);
        struct Expect
        {
            const char *field;
            double x, y, w, h, font;
            bool bold;
            const char *align;
            int maxLines;
        };
        const Expect expected[] = {
            {"part_name", 1.5, 1.5, 38.35, 14.0384, 7, true, "left", 3},
            {"part_price", 39.85, 1.5, 20.65, 14.0384, 6.5, true, "left", 3},
            {"vehicle_model_name", 1.5, 15.5384, 38.35, 14.0384, 6.5, true, "left", 3},
            {"vehicle_year", 39.85, 15.5384, 20.65, 14.0384, 6.5, true, "left", 3},
            {"vehicle_variants_name", 1.5, 29.5768, 38.35, 14.0384, 5.5, false, "left", 3},
            {"vehicle_engine", 39.85, 29.5768, 20.65, 14.0384, 5.5, true, "left", 3},
            {"state", 1.5, 43.6152, 29.5, 8.774, 5.5, true, "left", 3},
            {"condition", 31.0, 43.6152, 29.5, 8.774, 5.5, true, "left", 3},
            {"reference_codes", 1.5, 52.3892, 59, 8.774, 5.5, false, "center", 2},
            {"part_description", 1.5, 61.1632, 59, 14.0384, 5.5, false, "center", 3},
            {"location", 1.5, 75.2016, 35.4, 14.0384, 6.5, true, "left", 3},
            {"quantity", 36.9, 75.2016, 23.6, 14.0384, 6.5, true, "left", 3},
        };
        for (int i = 0; i < 12; ++i) {
            const QJsonObject e = el.at(i).toObject();
            const Expect &x = expected[i];
            QCOMPARE(e.value(u"type").toString(), u"text"_qs);
            QCOMPARE(e.value(u"field").toString(), QString::fromUtf8(x.field));
            QVERIFY2(qAbs(e.value(u"x").toDouble() - x.x) < 1e-9, x.field);
            QVERIFY2(qAbs(e.value(u"y").toDouble() - x.y) < 1e-9, x.field);
            QVERIFY2(qAbs(e.value(u"w").toDouble() - x.w) < 1e-9, x.field);
            QVERIFY2(qAbs(e.value(u"h").toDouble() - x.h) < 1e-9, x.field);
            QVERIFY2(qAbs(e.value(u"font_size").toDouble() - x.font) < 1e-9, x.field);
            QCOMPARE(e.value(u"bold").toBool(), x.bold);
            QCOMPARE(e.value(u"align").toString(), QString::fromUtf8(x.align));
            QCOMPARE(e.value(u"max_lines").toInt(), x.maxLines);
        }
        QCOMPARE(el.at(8).toObject().value(u"separator").toString(), u" | "_qs);
        QCOMPARE(el.at(8).toObject().value(u"max_items").toInt(), 6);
        QCOMPARE(el.at(8).toObject().value(u"hide_if_empty").toBool(), true);
        QCOMPARE(el.at(0).toObject().value(u"hide_if_empty").toBool(), false);

        const QJsonObject barcode = layout.value(u"elements").toArray().last().toObject();
        QCOMPARE(barcode.value(u"type").toString(), u"barcode"_qs);
        QCOMPARE(barcode.value(u"symbology").toString(), u"CODE128"_qs);
        QCOMPARE(barcode.value(u"field").toString(), u"parts_internal_id"_qs);
        QVERIFY(qAbs(barcode.value(u"x").toDouble() - 7.4) < 1e-9);
        QVERIFY(qAbs(barcode.value(u"y").toDouble() - 89.24) < 1e-9);
        QVERIFY(qAbs(barcode.value(u"w").toDouble() - 47.2) < 1e-9);
        QVERIFY(qAbs(barcode.value(u"y").toDouble() + barcode.value(u"h").toDouble() - 108.5) < 1e-9);
    }

    void legacyLayout50x60()
    {
        const QJsonArray el = LegacyTemplateAdapter::legacyLayoutJson(50, 60).value(u"elements").toArray();
        const QJsonObject barcode = el.last().toObject();
        QVERIFY(qAbs(barcode.value(u"h").toDouble() - 10.26) < 1e-9);
        QVERIFY(qAbs(barcode.value(u"y").toDouble() - 48.24) < 1e-9);
        QVERIFY(qAbs(el.first().toObject().value(u"font_size").toDouble() - (8.0 * 50 / 62 - 1)) < 1e-9);
    }
};

QTEST_GUILESS_MAIN(TstTemplatePayload)
#include "tst_template_payload.moc"
