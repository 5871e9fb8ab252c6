#include "model/label_list_model.h"
#include "model/process_type_model.h"
#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace qv;

namespace {
QJsonObject obj(const char *text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad fixture: %s", text);
    return doc.object();
}
} // namespace

class TestLabelListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsFullLabel()
    {
        const auto d = LabelListData::fromJson(obj(R"({
            "parts_id": 123, "uuid": "u-1", "id": 7, "parts_internal_id": 55.5,
            "part_name": "Farol", "column_ids": "1,2", "printer_json": "{'engine':'pdf'}",
            "created_at": "2026-01-02 10:00:00", "entity_type": "vehicle", "template_id": 9,
            "plate": true})"));
        QCOMPARE(d.partsId, u"123"_qs);
        QCOMPARE(d.uuid, u"u-1"_qs);
        QCOMPARE(d.id, 7);
        QCOMPARE(d.partsInternalId, u"55.5"_qs);
        QCOMPARE(d.partName, u"Farol"_qs);
        QCOMPARE(d.columnIds, u"1,2"_qs);
        QCOMPARE(d.printerJson, u"{'engine':'pdf'}"_qs);
        QCOMPARE(d.createdAt, u"2026-01-02 10:00:00"_qs);
        QCOMPARE(d.entityType, u"vehicle"_qs);
        QVERIFY(d.isVehicle());
        QCOMPARE(d.templateId, u"9"_qs);
        QCOMPARE(d.plate, u"true"_qs);
        QCOMPARE(d.selected, false);
    }

    void entityType_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("entityType");
        QTest::addColumn<bool>("isVehicle");
        QTest::newRow("absent") << "{}"
                                << "part" << false;
        QTest::newRow("null") << R"({"entity_type":null})"
                              << "part" << false;
        QTest::newRow("vehicle") << R"({"entity_type":"vehicle"})"
                                 << "vehicle" << true;
        QTest::newRow("capitalised") << R"({"entity_type":"Vehicle"})"
                                     << "Vehicle" << false;
        QTest::newRow("number") << R"({"entity_type":2})"
                                << "2" << false;
    }
    void entityType()
    {
        QFETCH(QString, json);
        const auto d = LabelListData::fromJson(obj(json.toUtf8().constData()));
        QTEST(d.entityType, "entityType");
        QTEST(d.isVehicle(), "isVehicle");
    }

    void strictKeysReject_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("id as text") << R"({"data":[{"id":"123"}]})";
        QTest::newRow("id fractional") << R"({"data":[{"id":1.5}]})";
        QTest::newRow("uuid number") << R"({"data":[{"uuid":1}]})";
        QTest::newRow("part_name bool") << R"({"data":[{"part_name":false}]})";
        QTest::newRow("column_ids list") << R"({"data":[{"column_ids":[1]}]})";
        QTest::newRow("printer_json object") << R"({"data":[{"printer_json":{"a":1}}]})";
        QTest::newRow("created_at number") << R"({"data":[{"created_at":5}]})";
        QTest::newRow("last_date number") << R"({"last_date":5})";
        QTest::newRow("data object") << R"({"data":{"id":1}})";
        QTest::newRow("data element text") << R"({"data":["x"]})";
    }
    void strictKeysReject()
    {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, LabelListModel::fromJson(obj(json.toUtf8().constData())));
    }

    void lenientKeysAcceptAnyValue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("jsonValue");
        QTest::addColumn<QString>("text");
        for (const char *key : {"parts_id", "parts_internal_id", "template_id", "plate"}) {
            QTest::addRow("%s int", key) << key << "123"
                                         << "123";
            QTest::addRow("%s text", key) << key << "\"AB-12\""
                                          << "AB-12";
            QTest::addRow("%s bool", key) << key << "false"
                                          << "false";
            QTest::addRow("%s list", key) << key << "[1,\"a\"]"
                                          << "[1,\"a\"]";
        }
    }
    void lenientKeysAcceptAnyValue()
    {
        QFETCH(QString, key);
        QFETCH(QString, jsonValue);
        const auto d = LabelListData::fromJson(obj(QStringLiteral("{\"%1\":%2}").arg(key, jsonValue).toUtf8().constData()));
        const QJsonObject back = d.toJson();
        QTEST(back.value(key).toString(), "text");
    }

    void modelData()
    {
        QVERIFY(!LabelListModel::fromJson(obj("{}")).data.has_value());
        QVERIFY(!LabelListModel::fromJson(obj(R"({"data":null})")).data.has_value());
        QVERIFY(!LabelListModel::fromJson(obj("{}")).lastDate.has_value());
        const auto m = LabelListModel::fromJson(obj(R"({"last_date":"2026-12-01 10:00","data":[{"id":3},{"id":1},{"id":2}]})"));
        QCOMPARE(m.lastDate, u"2026-12-01 10:00"_qs);
        QCOMPARE(m.data->size(), 3);
        QCOMPARE(m.data->at(0).id, 3);
        QCOMPARE(m.data->at(2).id, 2);
    }

    void skippingReaderKeepsGoodLabels()
    {
        QStringList skipped;
        const auto m = LabelListModel::fromJsonSkippingBad(
            obj(R"({"last_date":"d2","data":[{"id":1},{"id":"2"},"junk",{"id":3,"printer_json":{}}, {"id":4}]})"), &skipped);
        QCOMPARE(m.lastDate, u"d2"_qs);
        QCOMPARE(m.data->size(), 2);
        QCOMPARE(m.data->at(0).id, 1);
        QCOMPARE(m.data->at(1).id, 4);
        QCOMPARE(skipped.size(), 3);
        QVERIFY(skipped.at(2).contains(u"label 3"_qs));
        // The envelope itself stays strict.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, LabelListModel::fromJsonSkippingBad(obj(R"({"last_date":1})"), &skipped));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, LabelListModel::fromJsonSkippingBad(obj(R"({"data":"x"})"), &skipped));
    }

    void writerRoundTrip()
    {
        const auto d = LabelListData::fromJson(obj(R"({"id":5,"part_name":"Porta"})"));
        const QJsonObject o = d.toJson();
        QCOMPARE(o.size(), 11);
        QVERIFY(!o.contains(u"selected"_qs));
        QVERIFY(o.value(u"uuid"_qs).isNull());
        QCOMPARE(o.value(u"entity_type"_qs).toString(), u"part"_qs);
        QCOMPARE(LabelListData::fromJson(o), d);
        QCOMPARE(d.toJsonText(),
                 QByteArray(R"({"parts_id":null,"uuid":null,"id":5,"parts_internal_id":null,"part_name":"Porta",)"
                            R"("column_ids":null,"printer_json":null,"entity_type":"part","template_id":null,)"
                            R"("plate":null,"created_at":null})"));

        LabelListModel m;
        QCOMPARE(m.toJson(), obj(R"({"last_date":null})"));
        m.data = QList<LabelListData>{d};
        m.lastDate = u"x"_qs;
        QCOMPARE(LabelListModel::fromJson(m.toJson()), m);
    }

    void selectedIsNeverRead()
    {
        auto d = LabelListData::fromJson(obj(R"({"id":1,"selected":true})"));
        QCOMPARE(d.isSelected(), false);
        d.selected = std::nullopt;
        QCOMPARE(d.isSelected(), false);
    }

    void processType()
    {
        const ProcessTypeModel p{u"62mm x 110mm"_qs, u"b1"_qs};
        QCOMPARE(p.toJson(), obj(R"({"title":"62mm x 110mm","id":"b1"})"));
        QCOMPARE(ProcessTypeModel{}.toJson(), obj(R"({"title":null,"id":null})"));
    }
};

QTEST_GUILESS_MAIN(TestLabelListModel)
#include "tst_label_list_model.moc"
