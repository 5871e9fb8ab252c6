/*
 * Converts the sign-in reply between JSON and nested value structs. LoginModel::fromJson() reads
 * the outer fields and passes "data" to Data, which hands its nested objects and lists to their
 * own readers; toJson() walks the same tree back, and toJsonText() makes the stored text from it.
 * Keys are written out by hand in both directions, so a new field needs a line in fromJson() and
 * in toJson(), or it is lost when the record is stored and read again. A type error at any depth
 * leaves through the outermost fromJson() as an exception.
 */
#include "data/network/login_model.h"

#include "utils/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qv {

using json::optArray;
using json::optInt;
using json::optObject;
using json::optString;
using json::value;

namespace {

// Reads a list of objects through T::fromJson(), keeping their order. No array gives nullopt,
// while an empty array gives an empty list, and toJson() keeps the two apart.
template<typename T>
std::optional<QList<T>> readList(const QJsonObject &o, const QString &key)
{
    const auto array = optArray(o, key);
    if (!array)
        return std::nullopt;
    QList<T> out;
    out.reserve(array->size());
    for (const QJsonValue &item : *array) {
        // One element that is not an object, null included, rejects the whole list. The error
        // names the list's key, not the element's position.
        if (!item.isObject())
            throw JsonTypeError(key, "a list of objects");
        out.append(T::fromJson(item.toObject()));
    }
    return out;
}

// The counterpart of readList(): an empty list becomes [], so callers leave out the key themselves
// when there is no list.
template<typename T>
QJsonArray writeList(const QList<T> &list)
{
    QJsonArray out;
    for (const T &item : list)
        out.append(item.toJson());
    return out;
}

} // namespace

// Only "id" is read as an integer. The other fields, such as "zipcode" and "phone_number", must be
// texts, so a JSON number there throws.
CompanyDetails CompanyDetails::fromJson(const QJsonObject &o)
{
    CompanyDetails c;
    c.id = optInt(o, u"id"_qs);
    c.uuid = optString(o, u"uuid"_qs);
    c.name = optString(o, u"name"_qs);
    c.address = optString(o, u"address"_qs);
    c.zipcode = optString(o, u"zipcode"_qs);
    c.companyRegistrationNumber = optString(o, u"company_registration_number"_qs);
    c.addressProof = optString(o, u"address_proof"_qs);
    c.state = optString(o, u"state"_qs);
    c.city = optString(o, u"city"_qs);
    c.country = optString(o, u"country"_qs);
    c.countryName = optString(o, u"country_name"_qs);
    c.stateName = optString(o, u"state_name"_qs);
    c.cityName = optString(o, u"city_name"_qs);
    c.phoneNumber = optString(o, u"phone_number"_qs);
    return c;
}

// The order of the entries does not matter, because QJsonObject keeps its keys sorted; only the
// key names must match fromJson().
QJsonObject CompanyDetails::toJson() const
{
    return {
        {u"id"_qs, value(id)},
        {u"uuid"_qs, value(uuid)},
        {u"name"_qs, value(name)},
        {u"address"_qs, value(address)},
        {u"state"_qs, value(state)},
        {u"city"_qs, value(city)},
        {u"zipcode"_qs, value(zipcode)},
        {u"company_registration_number"_qs, value(companyRegistrationNumber)},
        {u"address_proof"_qs, value(addressProof)},
        {u"country"_qs, value(country)},
        {u"country_name"_qs, value(countryName)},
        {u"state_name"_qs, value(stateName)},
        {u"city_name"_qs, value(cityName)},
        {u"phone_number"_qs, value(phoneNumber)},
    };
}

// The dates stay texts exactly as received; nothing here parses or checks them. "company_id" is a
// text although "id" is an integer.
SubscriptionData SubscriptionData::fromJson(const QJsonObject &o)
{
    SubscriptionData s;
    s.id = optInt(o, u"id"_qs);
    s.uuid = optString(o, u"uuid"_qs);
    s.subscribedOn = optString(o, u"subscribed_on"_qs);
    s.subscribedEnds = optString(o, u"subscribed_ends"_qs);
    s.companyId = optString(o, u"company_id"_qs);
    return s;
}

QJsonObject SubscriptionData::toJson() const
{
    return {
        {u"id"_qs, value(id)},
        {u"uuid"_qs, value(uuid)},
        {u"subscribed_on"_qs, value(subscribedOn)},
        {u"subscribed_ends"_qs, value(subscribedEnds)},
        {u"company_id"_qs, value(companyId)},
    };
}

// "id" and "show_in_menu" are integers, while the other ids and "sequence" are texts. Sorting by
// sequence as it stands would therefore put "10" before "2".
MenusData MenusData::fromJson(const QJsonObject &o)
{
    MenusData m;
    m.menuId = optString(o, u"menu_id"_qs);
    m.id = optInt(o, u"id"_qs);
    m.name = optString(o, u"name"_qs);
    m.url = optString(o, u"url"_qs);
    m.parentId = optString(o, u"parent_id"_qs);
    m.sequence = optString(o, u"sequence"_qs);
    m.icon = optString(o, u"icon"_qs);
    m.showInMenu = optInt(o, u"show_in_menu"_qs);
    m.roleId = optString(o, u"role_id"_qs);
    m.permissionId = optString(o, u"permission_id"_qs);
    m.permissionName = optString(o, u"permission_name"_qs);
    return m;
}

QJsonObject MenusData::toJson() const
{
    return {
        {u"menu_id"_qs, value(menuId)},
        {u"id"_qs, value(id)},
        {u"name"_qs, value(name)},
        {u"url"_qs, value(url)},
        {u"parent_id"_qs, value(parentId)},
        {u"sequence"_qs, value(sequence)},
        {u"icon"_qs, value(icon)},
        {u"show_in_menu"_qs, value(showInMenu)},
        {u"role_id"_qs, value(roleId)},
        {u"permission_id"_qs, value(permissionId)},
        {u"permission_name"_qs, value(permissionName)},
    };
}

// The braces fill the members in declaration order. Both have the same type, so swapping them in
// the struct would compile and silently exchange name and code.
LanguageData LanguageData::fromJson(const QJsonObject &o) { return {optString(o, u"name"_qs), optString(o, u"code"_qs)}; }

QJsonObject LanguageData::toJson() const { return {{u"name"_qs, value(name)}, {u"code"_qs, value(code)}}; }

// Copies known keys only, so unknown keys of the reply are dropped and do not come back from
// toJson().
Data Data::fromJson(const QJsonObject &o)
{
    Data d;
    d.id = optInt(o, u"id"_qs);
    d.uuid = optString(o, u"uuid"_qs);
    d.companyId = optString(o, u"company_id"_qs);
    d.roleId = optString(o, u"role_id"_qs);
    d.name = optString(o, u"name"_qs);
    d.email = optString(o, u"email"_qs);
    d.profile = optString(o, u"profile"_qs);
    d.defaultUser = optInt(o, u"default_user"_qs);
    d.status = optInt(o, u"status"_qs);
    d.lastLoginDate = optString(o, u"last_login_date"_qs);
    d.accessToken = optString(o, u"access_token"_qs);
    // Without this object the member stays nullopt. An empty object {} still gives a
    // CompanyDetails, with all its fields unset.
    if (const auto company = optObject(o, u"company_details"_qs))
        d.companyDetails = CompanyDetails::fromJson(*company);
    if (const auto subscription = optObject(o, u"subscription_data"_qs))
        d.subscriptionData = SubscriptionData::fromJson(*subscription);
    d.menusData = readList<MenusData>(o, u"menus_data"_qs);
    d.languageData = readList<LanguageData>(o, u"language_data"_qs);
    d.syncTime = optInt(o, u"sync_time"_qs);
    // The one field with a default instead of an unset state: a missing value becomes 0, and
    // toJson() then writes 0. A record read without this key therefore gains it when written.
    d.printPingTime = optInt(o, u"print_ping_time"_qs).value_or(0);
    return d;
}

// The scalar fields always get an entry, set or not, while the nested objects and lists below are
// added only when present.
QJsonObject Data::toJson() const
{
    QJsonObject o{
        {u"id"_qs, value(id)},
        {u"uuid"_qs, value(uuid)},
        {u"company_id"_qs, value(companyId)},
        {u"role_id"_qs, value(roleId)},
        {u"name"_qs, value(name)},
        {u"email"_qs, value(email)},
        {u"profile"_qs, value(profile)},
        {u"default_user"_qs, value(defaultUser)},
        {u"status"_qs, value(status)},
        {u"last_login_date"_qs, value(lastLoginDate)},
        {u"access_token"_qs, value(accessToken)},
        {u"sync_time"_qs, value(syncTime)},
        {u"print_ping_time"_qs, printPingTime},
    };
    if (companyDetails)
        o.insert(u"company_details"_qs, companyDetails->toJson());
    if (subscriptionData)
        o.insert(u"subscription_data"_qs, subscriptionData->toJson());
    // Tests whether the list exists, not whether it has entries: an empty list is written as []
    // and read back as an empty list.
    if (menusData)
        o.insert(u"menus_data"_qs, writeList(*menusData));
    if (languageData)
        o.insert(u"language_data"_qs, writeList(*languageData));
    return o;
}

// Checks types only. A reply with a failure status is read like any other, so callers must judge
// the status themselves.
LoginModel LoginModel::fromJson(const QJsonObject &o)
{
    LoginModel m;
    m.status = optInt(o, u"status"_qs);
    m.message = optString(o, u"message"_qs);
    // A reply without a "data" object, such as {"status":401,"message":"x"}, leaves data unset, so
    // callers must test it before use.
    if (const auto data = optObject(o, u"data"_qs))
        m.data = Data::fromJson(*data);
    return m;
}

QJsonObject LoginModel::toJson() const
{
    QJsonObject o{{u"status"_qs, value(status)}, {u"message"_qs, value(message)}};
    // Leaving the key out, rather than writing an empty object, makes fromJson() give an unset
    // data again.
    if (data)
        o.insert(u"data"_qs, data->toJson());
    return o;
}

// The text includes "access_token" when one is set, so whatever stores or prints it also handles
// the token.
QByteArray LoginModel::toJsonText() const { return QJsonDocument(toJson()).toJson(QJsonDocument::Compact); }

} // namespace qv
