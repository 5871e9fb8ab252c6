// The templates list and set-default: reading one template, the reply shapes, and the two
// requests against the sample platform (bodies, refusals, a closed port).
#include "data/network/endpoints.h"
#include "services/templates_service.h"
#include "support/api_test_stack.h"
#include "support/sample_platform.h"
#include "support/wait_for.h"
#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace qv;

namespace {

// One field of an item in text form ("<none>" for an absent description).
QString field(const PrintTemplateListItem &t, const QString &key)
{
    // Flags become the words the data tables use, so one text comparison serves every field type.
    auto flag = [](bool b) { return b ? u"true"_qs : u"false"_qs; };
    if (key == u"id")
        return t.id;
    if (key == u"name")
        return t.name;
    if (key == u"description")
        return t.description.value_or(u"<none>"_qs);
    if (key == u"entity_type")
        return t.entityType;
    if (key == u"is_system")
        return flag(t.isSystem);
    if (key == u"width_mm")
        return QString::number(t.widthMm);
    if (key == u"height_mm")
        return QString::number(t.heightMm);
    if (key == u"dpi")
        return QString::number(t.dpi);
    if (key == u"engine")
        return t.engine;
    if (key == u"element_count")
        return QString::number(t.elementCount);
    if (key == u"is_default_part")
        return flag(t.isDefaultPart);
    if (key == u"is_default_vehicle")
        return flag(t.isDefaultVehicle);
    // A key that is not handled above gives "?", which matches no expected value in the table, so
    // a mistyped key fails its row.
    return u"?"_qs;
}

// Builds a complete item except for description and is_system, which are left to their defaults.
// The id is sent as text here, while other tests send it as a number.
QJsonObject item(const QString &id, const QString &name, const QString &entity, bool defPart = false, bool defVehicle = false)
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"entity_type", entity},
                       {"width_mm", 62},
                       {"height_mm", 29},
                       {"dpi", 300},
                       {"engine", "pdf"},
                       {"element_count", 4},
                       {"is_default_part", defPart},
                       {"is_default_vehicle", defVehicle}};
}

} // namespace

class TstTemplatesService : public QObject
{
    Q_OBJECT

    SamplePlatform platform;
    // Built in initTestCase(), because the base address is known only once the platform has
    // started. It must outlive the service's use of its repository, since the service is handed a
    // plain pointer.
    std::unique_ptr<ApiTestStack> stack;

    // Replaces the platform's template list for the current test. The reset in init() brings the
    // seeded list back, which listSeededTemplates() depends on.
    void useTemplates(const QJsonArray &templates)
    {
        platform.control("POST", u"/templates"_qs, QJsonObject{{"templates", templates}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(installTestPreferences());
        QVERIFY2(platform.start(), qPrintable(platform.errorString()));
        stack = std::make_unique<ApiTestStack>(platform.apiBaseUrl());
        TemplatesService::setRepositoryForTests(&stack->repository);
    }
    // Takes the pointer back from the service before the test object, and the stack with it, is
    // destroyed.
    void cleanupTestCase() { TemplatesService::setRepositoryForTests(nullptr); }
    void init()
    {
        // Runs before every data row too. The reset clears templates and recorded requests, so a
        // check such as "exactly one request seen" counts only the current row. The token is
        // stored afterwards, for the platform as it stands after the reset.
        platform.reset();
        setTestToken(platform.operatorToken());
    }

    // Every key absent, null, a number, a text, a numeric text, the literal true.
    void fromJson_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");    // JSON text, or "<absent>"
        QTest::addColumn<QString>("expected"); // the field's text, or "throws: <message>"
        // The order matters: position i here pairs with position i in each key's expected list
        // below, so a value added here needs an entry in every list.
        const QStringList values{u"<absent>"_qs, u"null"_qs, u"7"_qs, u"300.7"_qs, u"\"62\""_qs, u"\"true\""_qs, u"true"_qs};
        struct Key
        {
            const char *key;
            QStringList expected;
        };
        // The %1 is filled with the key when the rows are built, so the message must name the
        // field that failed.
        const QString nan = u"throws: \"%1\" is not a number"_qs;
        // Three families show up here. Text fields turn numbers and booleans into text, flags are
        // true only for the literal true, and number fields refuse text and booleans. Whole-number
        // fields drop the fraction, so 300.7 gives 300 for dpi but stays 300.7 for width_mm. Null
        // acts like an absent key throughout.
        const QList<Key> keys{
            {"id", {"", "", "7", "300.7", "62", "true", "true"}},
            {"name", {"", "", "7", "300.7", "62", "true", "true"}},
            {"description", {"<none>", "<none>", "7", "300.7", "62", "true", "true"}},
            {"entity_type", {"part", "part", "7", "300.7", "62", "true", "true"}},
            {"engine", {"pdf", "pdf", "7", "300.7", "62", "true", "true"}},
            {"is_system", {"false", "false", "false", "false", "false", "false", "true"}},
            {"is_default_part", {"false", "false", "false", "false", "false", "false", "true"}},
            {"is_default_vehicle", {"false", "false", "false", "false", "false", "false", "true"}},
            {"width_mm", {"0", "0", "7", "300.7", nan, nan, nan}},
            {"height_mm", {"0", "0", "7", "300.7", nan, nan, nan}},
            {"dpi", {"203", "203", "7", "300", nan, nan, nan}},
            {"element_count", {"0", "0", "7", "300", nan, nan, nan}},
        };
        for (const Key &k : keys)
            for (int i = 0; i < values.size(); ++i) {
                QString expected = k.expected[i];
                if (expected.startsWith(u"throws"))
                    expected = expected.arg(QLatin1String(k.key));
                QTest::addRow("%s %s", k.key, qPrintable(values[i])) << QString::fromLatin1(k.key) << values[i] << expected;
            }
        // A number too large for int is held at the limit: 1e12 gives 2147483647, and the next row
        // gives -2147483648 for -1e12.
        QTest::newRow("dpi above the int range") << "dpi"
                                                 << "1e12" << QString::number(std::numeric_limits<int>::max());
        QTest::newRow("dpi below the int range") << "dpi"
                                                 << "-1e12" << QString::number(std::numeric_limits<int>::min());
        // The fraction is cut towards zero: -2.9 gives -2, where rounding down would give -3.
        QTest::newRow("element_count negative fraction") << "element_count"
                                                         << "-2.9"
                                                         << "-2";
        // An object used as a text field comes out as its compact JSON text, with no spaces or
        // line breaks.
        QTest::newRow("id an object") << "id"
                                      << "{\"a\":1}"
                                      << "{\"a\":1}";
    }
    void fromJson()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QJsonObject json;
        // The value is wrapped in an array because QJsonDocument has long accepted only an object
        // or array at the top level. For example, 7 is parsed as [7] and then taken from position
        // 0.
        if (value != u"<absent>")
            json.insert(key, QJsonDocument::fromJson(u"[%1]"_qs.arg(value).toUtf8()).array().at(0));
        try {
            const PrintTemplateListItem t = PrintTemplateListItem::fromJson(json);
            // When a row expects a throw and none comes, the field's text is compared with
            // "throws: ..." and the row fails.
            QCOMPARE(field(t, key), expected);
        } catch (const JsonTypeError &e) {
            QCOMPARE(u"throws: "_qs + QString::fromUtf8(e.what()), expected);
        }
    }

    void isCurrentDefault_data()
    {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<bool>("defPart");
        QTest::addColumn<bool>("defVehicle");
        QTest::addColumn<bool>("current");
        QTest::newRow("part, part default") << "part" << true << false << true;
        QTest::newRow("part, vehicle default only") << "part" << false << true << false;
        QTest::newRow("vehicle, vehicle default") << "vehicle" << false << true << true;
        QTest::newRow("vehicle, part default only") << "vehicle" << true << false << false;
        // Both flags are set, yet the answer is false: the flag that counts is chosen by the
        // entity type, and "box" has none.
        QTest::newRow("other type, both") << "box" << true << true << false;
    }
    void isCurrentDefault()
    {
        QFETCH(QString, entity);
        QFETCH(bool, defPart);
        QFETCH(bool, defVehicle);
        QFETCH(bool, current);
        QCOMPARE(PrintTemplateListItem::fromJson(item(u"1"_qs, u"T"_qs, entity, defPart, defVehicle)).isCurrentDefault(),
                 current);
    }

    // Reply shapes: only data.templates as an array gives items; other elements are skipped; a
    // refusal fails with its message.
    void replyShapes_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("count"); // -1: fails
        QTest::addColumn<QString>("error");
        QTest::newRow("two templates") << R"({"status":200,"data":{"templates":[{"id":1},{"id":2}]}})" << 2 << "";
        QTest::newRow("other elements skipped")
            << R"({"status":200,"data":{"templates":[{"id":1},3,null,"x",[],{"id":2}]}})" << 2 << "";
        // A list reply without a status is accepted. Setting the default is stricter: there a
        // reply with no status is a refusal.
        QTest::newRow("no status") << R"({"data":{"templates":[{"id":1}]}})" << 1 << "";
        QTest::newRow("status text 200") << R"({"status":"200","data":{"templates":[{"id":1}]}})" << 1 << "";
        QTest::newRow("empty array") << R"({"status":200,"data":{"templates":[]}})" << 0 << "";
        QTest::newRow("no data") << R"({"status":200})" << 0 << "";
        QTest::newRow("templates not an array") << R"({"status":200,"data":{"templates":{"id":1}}})" << 0 << "";
        QTest::newRow("data not an object") << R"({"status":200,"data":[1]})" << 0 << "";
        QTest::newRow("array reply") << R"([{"id":1}])" << 0 << "";
        QTest::newRow("null reply") << "null" << 0 << "";
        // The refusal wins over usable data: the valid template in the same reply is not returned.
        QTest::newRow("refused with message")
            << R"({"status":403,"message":"Sem acesso","data":{"templates":[{"id":1}]}})" << -1 << "Sem acesso";
        // With no message in the reply, the service's own fallback text is expected.
        QTest::newRow("refused without message") << R"({"status":false})" << -1 << "Templates list failed";
        // One bad item fails the whole list; the good first item is not returned as a partial
        // result.
        QTest::newRow("numeric text width fails all")
            << R"({"status":200,"data":{"templates":[{"id":1},{"id":2,"width_mm":"62"}]}})" << -1
            << "\"width_mm\" is not a number";
        // The "*" means that any message will do, as long as parsing fails.
        QTest::newRow("not JSON") << "<html>" << -1 << "*";
    }
    void replyShapes()
    {
        QFETCH(QString, body);
        QFETCH(int, count);
        QFETCH(QString, error);
        try {
            const QList<PrintTemplateListItem> items = TemplatesService::parseList(body);
            // This also catches a missing failure: a list size can never equal -1, so a row that
            // should throw but returns fails here.
            QCOMPARE(int(items.size()), count);
        } catch (const std::exception &e) {
            QVERIFY2(count == -1, e.what());
            if (error != u"*")
                QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void listSeededTemplates()
    {
        const QList<PrintTemplateListItem> items = test::waitFor(TemplatesService::list());
        QCOMPARE(items.size(), 5);
        QCOMPARE(items[0].name, u"Peça - Template"_qs);
        QVERIFY(items[0].isCurrentDefault());
        QCOMPARE(items[1].entityType, u"vehicle"_qs);
        QCOMPARE(items[2].engine, u"zpl"_qs);
        const QJsonArray seen = platform.requests(u"/api/v1/templates/list"_qs);
        // Guards against a repeated request, and makes the access to seen[0] below valid.
        QCOMPARE(seen.size(), 1);
        // The body is the common parameters alone.
        QCOMPARE(seen[0].toObject().value(u"json").toObject(), Endpoints::getCommonParam());
    }

    void rawTemplatesAsSent()
    {
        QJsonArray raw;
        raw.append(QJsonObject{{"id", 7}, {"name", 12}, {"dpi", 300.7}, {"width_mm", 62}, {"height_mm", 0}});
        raw.append(QJsonObject{{"id", "8"}, {"entity_type", "box"}});
        raw.append(42);
        // Even positions become parts and odd ones vehicles, giving 200 items with ids 100 to 299.
        for (int i = 0; i < 200; ++i)
            raw.append(item(QString::number(100 + i), u"T%1"_qs.arg(i), i % 2 ? u"vehicle"_qs : u"part"_qs));
        useTemplates(raw);
        const QList<PrintTemplateListItem> items = test::waitFor(TemplatesService::list());
        // The two hand-written objects and the 200 generated ones make 202; the bare 42 is
        // skipped.
        QCOMPARE(items.size(), 202);
        QCOMPARE(items[0].id, u"7"_qs);
        QCOMPARE(items[0].name, u"12"_qs);
        QCOMPARE(items[0].dpi, 300);
        QCOMPARE(items[1].entityType, u"box"_qs);

        raw = QJsonArray{QJsonObject{{"id", 1}, {"width_mm", "62"}}};
        useTemplates(raw);
        try {
            test::waitFor(TemplatesService::list());
            // QFAIL records the failure and returns from the function. It does not throw, so the
            // catch below cannot swallow it.
            QFAIL("a numeric text as width must fail the list");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), u"\"width_mm\" is not a number"_qs);
        }
    }

    void setDefaultSendsTextIdAndPlatformFollows()
    {
        // The first item starts as the part default and the second has a numeric id, so the test
        // covers both the id's change to text and the move of the default.
        useTemplates(
            QJsonArray{item(u"x"_qs, u"A"_qs, u"part"_qs, true), QJsonObject{{"id", 7}, {"name", "B"}, {"entity_type", "part"}}});
        const QList<PrintTemplateListItem> before = test::waitFor(TemplatesService::list());
        QCOMPARE(before[1].id, u"7"_qs);
        // Uses the values read from the list, as a caller would: the number 7 has already become
        // the text "7".
        test::waitFor(TemplatesService::setDefault(before[1].entityType, before[1].id));
        const QJsonArray seen = platform.requests(u"/api/v1/templates/set-default"_qs);
        QCOMPARE(seen.size(), 1);
        const QJsonObject body = seen[0].toObject().value(u"json").toObject();
        QJsonObject expected = Endpoints::getCommonParam();
        expected.insert(u"template_id", u"7"_qs);
        expected.insert(u"entity_type", u"part"_qs);
        QCOMPARE(body, expected);
        QVERIFY(body.value(u"template_id").isString());
        // The raw text: template_id and entity_type come after the common parameters.
        const QString text = seen[0].toObject().value(u"body").toString();
        // Checks the bytes as sent, before any parsing: the quotes around 7 show that the id
        // travels as text, and the form is compact.
        QVERIFY2(text.contains(u"\"template_id\":\"7\""), qPrintable(text));

        // The list is fetched again so that the flags come from the platform and not from the copy
        // read earlier.
        const QList<PrintTemplateListItem> after = test::waitFor(TemplatesService::list());
        QVERIFY(!after[0].isCurrentDefault());
        QVERIFY(after[1].isCurrentDefault());
    }

    void setDefaultRefusals_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("entity");
        // Undefined is used as the marker because null is a real JSON value that a reply could
        // hold.
        QTest::addColumn<QJsonValue>("failBody"); // undefined: the platform's own answer
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown id (404)") << "99"
                                          << "part" << QJsonValue(QJsonValue::Undefined) << "Template not found";
        QTest::newRow("wrong type (400)") << "2"
                                          << "part" << QJsonValue(QJsonValue::Undefined)
                                          << "Template does not belong to this entity type";
        QTest::newRow("HTTP 200, status 400")
            << "3"
            << "part" << QJsonValue(QJsonObject{{"status", 400}, {"message", "Recusado"}}) << "Recusado";
        QTest::newRow("HTTP 200, no status") << "3"
                                             << "part" << QJsonValue(QJsonObject{{"message", "Sem estado"}}) << "Sem estado";
        // The status is the text "500", which is still a refusal, and the fallback message stands
        // in for the absent one.
        QTest::newRow("HTTP 200, no message") << "3"
                                              << "part" << QJsonValue(QJsonObject{{"status", "500"}}) << "Set default failed";
        // A plain string picks the text body in the test below, so the reply is the bare word ok
        // and not a JSON object.
        QTest::newRow("HTTP 200, not JSON") << "3"
                                            << "part" << QJsonValue(u"ok"_qs) << "Set default failed";
    }
    void setDefaultRefusals()
    {
        QFETCH(QString, id);
        QFETCH(QString, entity);
        QFETCH(QJsonValue, failBody);
        QFETCH(QString, message);
        // The prepared answer has HTTP status 200, so the refusal has to be found in the body. It
        // is tied to the set-default path, so the list request at the end of the test still gets a
        // normal reply.
        if (!failBody.isUndefined())
            platform.failNext(u"/api/v1/templates/set-default"_qs, 200,
                              failBody.isString() ? SamplePlatform::Body::text : SamplePlatform::Body::json, failBody);
        try {
            test::waitFor(TemplatesService::setDefault(entity, id));
            QFAIL("a refusal must fail");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        // Nothing changed on the platform.
        const QList<PrintTemplateListItem> items = test::waitFor(TemplatesService::list());
        // The first template is still the default and the third has not become one, whichever kind
        // of refusal the row used.
        QVERIFY(items[0].isCurrentDefault());
        QVERIFY(!items[2].isCurrentDefault());
    }

    void closedPortIsNoInternet()
    {
        // Nothing normally listens on port 1, so the connection is refused at once and no outside
        // network is needed.
        ApiTestStack offline(u"http://127.0.0.1:1/api/v1"_qs);
        TemplatesService::setRepositoryForTests(&offline.repository);
        // These stay empty if no exception comes, and the comparisons at the end then fail.
        QString listError, setError;
        try {
            test::waitFor(TemplatesService::list());
        } catch (const std::exception &e) {
            listError = QString::fromUtf8(e.what());
        }
        try {
            test::waitFor(TemplatesService::setDefault(u"part"_qs, u"1"_qs));
        } catch (const std::exception &e) {
            setError = QString::fromUtf8(e.what());
        }
        // Must come before the comparisons. A failing QCOMPARE returns at once, and the service
        // would be left pointing into the local stack that is destroyed with this function.
        TemplatesService::setRepositoryForTests(&stack->repository);
        QCOMPARE(listError, u"No Internet"_qs);
        QCOMPARE(setError, u"No Internet"_qs);
    }
};

// Starts a QCoreApplication without a GUI, which supplies the event loop that the waiting calls
// run on.
QTEST_GUILESS_MAIN(TstTemplatesService)
#include "tst_templates_service.moc"
