#pragma once

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace qv {

// How jsonTextForm writes a number.
enum class JsonNumbers {
    // As labels and stored records show it: an integer without a decimal point, any other
    // number in its shortest exact decimal form with at least one digit after the point
    // (3.0 → "3.0", 12.50 → "12.5").
    asWritten,
    // As platform messages carry identifiers and counts: any integral value as its decimal
    // digits (3.0 → "3"), another number in its shortest form.
    wholeAsInteger,
};

// The text form of a decoded JSON value: a text as itself, a number as `numbers` says,
// true/false as "true"/"false", lists and objects as compact JSON. Absent and null give nothing.
std::optional<QString> jsonTextForm(const QJsonValue &value, JsonNumbers numbers = JsonNumbers::asWritten);

// As jsonTextForm, with the empty text for absent and null.
QString jsonTextOrEmpty(const QJsonValue &value);

// The decimal text of a real number: integral values keep one digit after the point.
QString realNumberText(double value);

// Whether the parser kept this number as an integer (it was written without fraction or
// exponent). QJsonValue reports both kinds as Double; the variant tells them apart.
bool isJsonInteger(const QJsonValue &value);

// A decimal number written as text (spaces around allowed); nothing when it is not one or
// is not finite.
std::optional<double> parseDecimal(const QString &text);

namespace json {

// Whether text is a whole number in decimal (optional sign, digits only); gives its value.
std::optional<qint64> parseWholeNumber(const QString &text);

// Compact JSON text of an object whose keys keep the given order (QJsonObject sorts them).
QByteArray orderedObjectText(const QList<QPair<QString, QJsonValue>> &members);

} // namespace json

} // namespace qv
