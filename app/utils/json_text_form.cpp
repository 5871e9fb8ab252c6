/*
 * Converts between JSON values and text in both directions. jsonTextForm branches on the value's
 * type and sends numbers to numberText, where the JsonNumbers mode decides whether integral values
 * lose their decimal point or follow the stored kind through isJsonInteger and realNumberText. The
 * parse functions go the other way and give nothing for text they do not accept, and
 * orderedObjectText assembles an object by hand where key order matters.
 */
#include "utils/json_text_form.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QVariant>

#include <cmath>

namespace qv {

bool isJsonInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const int type = value.toVariant().typeId();
    return type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::ULongLong;
}

QString realNumberText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    const double magnitude = std::fabs(value);
    QString text;
    // Very small and very large magnitudes switch to exponent form, so 1e21 gives "1e+21" instead
    // of a long run of zeros. Zero is excluded explicitly because it is also below 1e-6; it takes
    // the fixed form and ends as "0.0".
    if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        text = QString::number(value, 'e', QLocale::FloatingPointShortest);
        return text;
    }
    text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

namespace {

QString numberText(const QJsonValue &value, JsonNumbers numbers)
{
    if (numbers == JsonNumbers::wholeAsInteger) {
        const double d = value.toDouble();
        // The cast to qint64 is defined only within that type's range, which ends near 9.22e18, so
        // the limit sits just below it. 3.0 gives "3", while 2.5 and 1e19 fall through to the
        // shortest general form.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    // Read as qint64 and not through double, which is exact for every integer only up to 2^53:
    // 9007199254740993 keeps its last digit.
    if (isJsonInteger(value))
        return QString::number(value.toInteger());
    return realNumberText(value.toDouble());
}

} // namespace

std::optional<QString> jsonTextForm(const QJsonValue &value, JsonNumbers numbers)
{
    switch (value.type()) {
    case QJsonValue::Undefined:
    case QJsonValue::Null:
        return std::nullopt;
    // An empty text is still a value here and stays distinct from nothing; jsonTextOrEmpty gives
    // up that distinction.
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return numberText(value, numbers);
    case QJsonValue::Array:
        // QJsonDocument takes only an array or an object at its root, which is why the scalar
        // types are written out by hand above.
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

QString jsonTextOrEmpty(const QJsonValue &value) { return jsonTextForm(value).value_or(QString()); }

std::optional<double> parseDecimal(const QString &text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

namespace json {

std::optional<qint64> parseWholeNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    int i = (text.at(0) == u'-' || text.at(0) == u'+') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    // toLongLong skips surrounding white space, so " 7" would get through without this scan.
    // Digits outside ASCII are refused too.
    for (int k = i; k < text.size(); ++k)
        if (text.at(k) < u'0' || text.at(k) > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // Only the range can still fail here: 9223372036854775808 is all digits but one more than
    // qint64 holds.
    if (!ok)
        return std::nullopt;
    return v;
}

QByteArray orderedObjectText(const QList<QPair<QString, QJsonValue>> &members)
{
    QByteArray out("{");
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i)
            out += ',';
        // A one-element array gives the correctly escaped text of key and value.
        const QByteArray key = QJsonDocument(QJsonArray{members[i].first}).toJson(QJsonDocument::Compact);
        const QByteArray val = QJsonDocument(QJsonArray{members[i].second}).toJson(QJsonDocument::Compact);
        // Dropping the first and last byte removes the array's brackets: key id and value 7 become
        // ["id"] and [7], then "id":7. Repeated keys are all written, as nothing merges them.
        out += key.mid(1, key.size() - 2);
        out += ':';
        out += val.mid(1, val.size() - 2);
    }
    out += '}';
    return out;
}

} // namespace json

} // namespace qv
