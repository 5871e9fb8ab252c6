/*
 * Reads typed values out of JSON without coercing them. Each opt reader looks its key up once,
 * gives nothing for Undefined (what QJsonObject returns for an absent key) or Null, and checks the
 * type before converting, so the text "7" read by optInt throws instead of turning into Qt's
 * default of 0. parseObject turns raw bytes into the object these readers take, and reports
 * failure by an empty result, not by throwing.
 */
#include "utils/json_reader.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace qv::json {

bool isInteger(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // Infinity has to be ruled out separately, since its floor equals itself. 3.0 passes because
    // flooring changes nothing; -2.5 fails because its floor is -3.
    return std::isfinite(d) && std::floor(d) == d;
}

std::optional<qint64> optInt(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!isInteger(v))
        throw JsonTypeError(key, "an integer");
    return v.toInteger();
}

std::optional<QString> optString(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw JsonTypeError(key, "a text");
    return v.toString();
}

std::optional<double> optNumber(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    // Integers pass as well, because QJsonValue reports them as Double: 3 reads as 3.0.
    if (!v.isDouble())
        throw JsonTypeError(key, "a number");
    return v.toDouble();
}

std::optional<bool> optBool(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        throw JsonTypeError(key, "a boolean");
    return v.toBool();
}

std::optional<QJsonObject> optObject(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isObject())
        throw JsonTypeError(key, "an object");
    return v.toObject();
}

std::optional<QJsonArray> optArray(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isArray())
        throw JsonTypeError(key, "a list");
    return v.toArray();
}

std::optional<QJsonObject> parseObject(const QByteArray &text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    // Valid JSON is not enough: [1] parses without error but holds an array, so it gives nothing,
    // while {} gives an empty object.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace qv::json
