#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace qv {

// The text form of a decoded JSON value, as labels and stored records show it: a text as
// itself, an integer without a decimal point, any other number in its shortest exact decimal
// form with at least one digit after the point (3.0 → "3.0", 12.50 → "12.5"), true/false as
// "true"/"false", lists and objects as compact JSON. Absent and null give nothing.
std::optional<QString> jsonTextForm(const QJsonValue &value);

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

} // namespace qv
