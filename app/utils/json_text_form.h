#pragma once

#include <QJsonValue>
#include <QString>

#include <QList>
#include <QPair>

#include <optional>

namespace qv::json {

// The text form of any JSON value: a text as it is, an integral number as its decimal digits,
// another number in its shortest form, a boolean as "true"/"false", a list or object as compact
// JSON text. Absent and null give nothing.
std::optional<QString> textForm(const QJsonValue &value);

// Whether text is a whole number in decimal (optional sign, digits only); gives its value.
std::optional<qint64> parseWholeNumber(const QString &text);

// Compact JSON text of an object whose keys keep the given order (QJsonObject sorts them).
QByteArray orderedObjectText(const QList<QPair<QString, QJsonValue>> &members);

} // namespace qv::json
