#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// The readers throw JsonTypeError when a present, non-null value has the wrong JSON type;
// nothing partial is handed out.

struct CompanyDetails
{
    std::optional<qint64> id;
    std::optional<QString> uuid, name, address, zipcode, companyRegistrationNumber, addressProof, state, city, country,
        countryName, stateName, cityName, phoneNumber;

    static CompanyDetails fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const CompanyDetails &) const = default;
};

struct SubscriptionData
{
    std::optional<qint64> id;
    std::optional<QString> uuid, subscribedOn, subscribedEnds, companyId;

    static SubscriptionData fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const SubscriptionData &) const = default;
};

// One menu and permission entry of the signed-in user.
struct MenusData
{
    std::optional<QString> menuId;
    std::optional<qint64> id;
    std::optional<QString> name, url, parentId, sequence, icon;
    std::optional<qint64> showInMenu;
    std::optional<QString> roleId, permissionId, permissionName;

    static MenusData fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const MenusData &) const = default;
};

struct LanguageData
{
    std::optional<QString> name, code;

    static LanguageData fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const LanguageData &) const = default;
};

// The signed-in user. Has no password field: a "password" key of a reply is skipped.
struct Data
{
    std::optional<qint64> id;
    std::optional<QString> uuid, companyId, roleId, name, email, profile;
    std::optional<qint64> defaultUser, status;
    std::optional<QString> lastLoginDate, accessToken;
    std::optional<CompanyDetails> companyDetails;
    std::optional<SubscriptionData> subscriptionData;
    std::optional<QList<MenusData>> menusData;
    std::optional<QList<LanguageData>> languageData;
    std::optional<qint64> syncTime;
    qint64 printPingTime = 0;

    static Data fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    bool operator==(const Data &) const = default;
};

// The platform's reply to POST "/login", and (as compact JSON text) the stored user record.
struct LoginModel
{
    std::optional<qint64> status;
    std::optional<QString> message;
    std::optional<Data> data;

    static LoginModel fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // The stored form: compact JSON text of toJson().
    QByteArray toJsonText() const;
    bool operator==(const LoginModel &) const = default;
};

} // namespace qv
