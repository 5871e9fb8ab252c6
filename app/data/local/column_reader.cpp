#include "data/local/column_reader.h"

#include "utils/console.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace qv {

namespace {

const char *storedType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return "an integer";
    case QMetaType::Double:
        return "a real";
    case QMetaType::QString:
        return "a text";
    case QMetaType::QByteArray:
        return "a blob";
    default:
        return "a value of another type";
    }
}

} // namespace

void ColumnReader::mismatch(const char *column, const QVariant &v) const
{
    consoleLine(QStringLiteral("sync"),
                QStringLiteral("%1.%2 holds %3 where its type is declared otherwise; read as empty")
                    .arg(QLatin1String(m_table), QLatin1String(column), QLatin1String(storedType(v))));
}

std::optional<qint64> ColumnReader::integer(const char *column) const
{
    const QVariant v = m_row.value(QLatin1String(column));
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    mismatch(column, v);
    return std::nullopt;
}

std::optional<double> ColumnReader::real(const char *column) const
{
    const QVariant v = m_row.value(QLatin1String(column));
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong)
        return v.toDouble();
    mismatch(column, v);
    return std::nullopt;
}

std::optional<QString> ColumnReader::text(const char *column) const
{
    const QVariant v = m_row.value(QLatin1String(column));
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    mismatch(column, v);
    return std::nullopt;
}

std::optional<QDateTime> ColumnReader::dateTime(const char *column) const
{
    const std::optional<QString> t = text(column);
    if (!t || t->isEmpty())
        return std::nullopt;
    return parseIsoDateTime(*t);
}

std::optional<QString> ColumnReader::nonBlankText(const char *column) const
{
    std::optional<QString> t = text(column);
    if (!t || t->trimmed().isEmpty())
        return std::nullopt;
    return t;
}

QJsonArray ColumnReader::jsonArray(const char *column) const
{
    const std::optional<QString> t = text(column);
    if (!t || t->isEmpty())
        return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(t->toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return {};
    return doc.array();
}

std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (d.isValid())
            dt = d.startOfDay();
    }
    if (!dt.isValid())
        return std::nullopt;
    return dt;
}

} // namespace qv
