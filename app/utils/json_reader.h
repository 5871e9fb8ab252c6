#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace qv {

// A present, non-null JSON value of the wrong type.
class JsonTypeError : public std::runtime_error
{
public:
    explicit JsonTypeError(const QString &key, const char *expected)
        : std::runtime_error(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected)).toStdString())
    {}
};

namespace json {

// Strict readers: absent or null gives nothing; any other type than the declared one throws.
std::optional<qint64> optInt(const QJsonObject &o, const QString &key);
std::optional<QString> optString(const QJsonObject &o, const QString &key);
std::optional<double> optNumber(const QJsonObject &o, const QString &key);
std::optional<bool> optBool(const QJsonObject &o, const QString &key);
std::optional<QJsonObject> optObject(const QJsonObject &o, const QString &key);
std::optional<QJsonArray> optArray(const QJsonObject &o, const QString &key);

// Writers: nothing becomes JSON null.
inline QJsonValue value(const std::optional<qint64> &v) { return v ? QJsonValue(*v) : QJsonValue(); }
inline QJsonValue value(const std::optional<QString> &v) { return v ? QJsonValue(*v) : QJsonValue(); }

// Whether v is a JSON number holding an integer.
bool isInteger(const QJsonValue &v);

// Parses text as a JSON object; nothing when it is not valid JSON or not an object.
std::optional<QJsonObject> parseObject(const QByteArray &text);

} // namespace json
} // namespace qv
