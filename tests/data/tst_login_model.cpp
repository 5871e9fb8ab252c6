// The login reply / stored user record: strict reading and the written shape.

#include "data/network/login_model.h"
#include "utils/json_reader.h"

#include <QJsonDocument>
#include <QtTest>

using namespace qv;

namespace {
// Reads login replies with LoginModel::fromJson and checks both what is written back and what is
// refused. Plain fields missing from a reply are written as null, except print_ping_time, which
// becomes 0; lists and nested objects are left out when absent. A value of the wrong type makes
// the read throw JsonTypeError. The tests share no state, and obj() merely turns short literals
// into objects.
QJsonObject obj(const char *text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }
} // namespace

class TestLoginModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("expected"); // the written record, compared as JSON
        // A reply without data gives a record without the key, not one with "data":null.
        QTest::newRow("no data") << QByteArray(R"({"status":401,"message":"bad"})")
                                 << QByteArray(R"({"status":401,"message":"bad"})");
        // A null data is treated as absent and is not written back, while a null message is.
        QTest::newRow("data null") << QByteArray(R"({"status":200,"message":null,"data":null})")
                                   << QByteArray(R"({"status":200,"message":null})");
        // The model has no place for the password, so it can't reach the stored record. The null
        // print_ping_time is written as 0, while the null-like gaps in the other plain fields stay
        // null.
        QTest::newRow("absent print_ping_time becomes 0; password dropped")
            << QByteArray(R"({"status":200,"data":{"id":5,"password":"x","print_ping_time":null}})")
            << QByteArray(R"({"status":200,"message":null,"data":{"id":5,"uuid":null,"company_id":null,
                "role_id":null,"name":null,"email":null,"profile":null,"default_user":null,"status":null,
                "last_login_date":null,"access_token":null,"sync_time":null,"print_ping_time":0}})");
        // Empty is not the same as absent here: [] comes back as [], and {} comes back as an
        // object with its fields set to null, but language_data, missing from the reply, gets no
        // key.
        QTest::newRow("empty menus kept, absent languages not written, empty nested objects filled")
            << QByteArray(R"({"status":200,"data":{"id":1,"menus_data":[],"company_details":{},
                "subscription_data":{},"sync_time":2,"print_ping_time":9}})")
            << QByteArray(R"({"status":200,"message":null,"data":{"id":1,"uuid":null,"company_id":null,
                "role_id":null,"name":null,"email":null,"profile":null,"default_user":null,"status":null,
                "last_login_date":null,"access_token":null,"sync_time":2,"print_ping_time":9,"menus_data":[],
                "company_details":{"id":null,"uuid":null,"name":null,"address":null,"state":null,"city":null,
                "zipcode":null,"company_registration_number":null,"address_proof":null,"country":null,
                "country_name":null,"state_name":null,"city_name":null,"phone_number":null},
                "subscription_data":{"id":null,"uuid":null,"subscribed_on":null,"subscribed_ends":null,
                "company_id":null}}})");
        // The element order must survive, and so must the types: menu_id stays the text "3" and id
        // the number 1. Gaps inside an element are filled with null, as at the top level.
        QTest::newRow("lists in order")
            << QByteArray(R"({"data":{"menus_data":[{"menu_id":"3","id":1,"show_in_menu":1},{"name":"b"}],
                "language_data":[{"name":"Português","code":"pt"},{"code":"en"}]}})")
            << QByteArray(R"({"status":null,"message":null,"data":{"id":null,"uuid":null,"company_id":null,
                "role_id":null,"name":null,"email":null,"profile":null,"default_user":null,"status":null,
                "last_login_date":null,"access_token":null,"sync_time":null,"print_ping_time":0,
                "menus_data":[{"menu_id":"3","id":1,"name":null,"url":null,"parent_id":null,"sequence":null,
                "icon":null,"show_in_menu":1,"role_id":null,"permission_id":null,"permission_name":null},
                {"menu_id":null,"id":null,"name":"b","url":null,"parent_id":null,"sequence":null,"icon":null,
                "show_in_menu":null,"role_id":null,"permission_id":null,"permission_name":null}],
                "language_data":[{"name":"Português","code":"pt"},{"name":null,"code":"en"}]}})");
    }

    void roundTrip()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, expected);
        const LoginModel model = LoginModel::fromJson(QJsonDocument::fromJson(reply).object());
        // Compared as objects, so key order and spacing in the expected text don't matter.
        QCOMPARE(model.toJson(), QJsonDocument::fromJson(expected).object());
        // Reading the written record back gives an equal model.
        const auto again = json::parseObject(model.toJsonText());
        // Text that can't be parsed gives no object, so this has to hold before the next line
        // dereferences it.
        QVERIFY(again);
        // Works because defaults are set on the first read: a null print_ping_time is already 0 in
        // the model, as it is after the second read.
        QCOMPARE(LoginModel::fromJson(*again), model);
    }

    // Each row has a single wrong value, and its name says which field must refuse it.
    void typeMismatchFails_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // Text is not converted, even when it holds a number.
        QTest::newRow("LoginModel.status as text") << QByteArray(R"({"status":"200"})");
        QTest::newRow("LoginModel.data not an object") << QByteArray(R"({"data":[1]})");
        // company_id is text in the model, so the number 7 is refused rather than turned into "7".
        QTest::newRow("Data.company_id as number") << QByteArray(R"({"data":{"company_id":7}})");
        // A whole number such as 5 is accepted for id; 1.5 is refused, not rounded.
        QTest::newRow("Data.id fractional") << QByteArray(R"({"data":{"id":1.5}})");
        QTest::newRow("Data.menus_data not a list") << QByteArray(R"({"data":{"menus_data":{}}})");
        // The elements are checked too, so one bad entry makes the whole read fail instead of
        // being skipped.
        QTest::newRow("Data.menus_data element not an object") << QByteArray(R"({"data":{"menus_data":[1]}})");
        QTest::newRow("CompanyDetails.id as text") << QByteArray(R"({"data":{"company_details":{"id":"1"}}})");
        QTest::newRow("SubscriptionData.company_id as number")
            << QByteArray(R"({"data":{"subscription_data":{"company_id":3}}})");
        QTest::newRow("MenusData.parent_id as number") << QByteArray(R"({"data":{"menus_data":[{"parent_id":0}]}})");
        QTest::newRow("LanguageData.code as bool") << QByteArray(R"({"data":{"language_data":[{"code":true}]}})");
    }

    void typeMismatchFails()
    {
        QFETCH(QByteArray, reply);
        // The mismatch has to come out as an exception, so the caller gets no half-filled model.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, LoginModel::fromJson(QJsonDocument::fromJson(reply).object()));
    }

    void absentAndNullReadTheSame()
    {
        const LoginModel a = LoginModel::fromJson(obj(R"({"data":{"company_details":null,"menus_data":null}})"));
        // An empty data object still gives a model with data, which is what allows a.data to be
        // dereferenced below.
        const LoginModel b = LoginModel::fromJson(obj(R"({"data":{}})"));
        QCOMPARE(a, b);
        // Both members stay unset; an empty list or object in the reply would have set them.
        QVERIFY(!a.data->companyDetails);
        QVERIFY(!a.data->menusData);
    }
};

QTEST_GUILESS_MAIN(TestLoginModel)
#include "tst_login_model.moc"
