#pragma once

#include "data/local/result_set.h"

#include <QDateTime>
#include <QJsonArray>
#include <QString>

#include <optional>

namespace qv {

// Reads the columns of one row by name with the type its table declares. A value of another
// stored type (a stray text in an INTEGER column, a blob anywhere) reads as empty for that
// field and writes one console line, so one bad cell never makes every later read fail.
class ColumnReader
{
public:
    ColumnReader(const ResultSet::Row &row, const char *table) : m_row(row), m_table(table) {}

    std::optional<qint64> integer(const char *column) const;
    // REAL columns: a real, or an integer the database kept as one.
    std::optional<double> real(const char *column) const;
    std::optional<QString> text(const char *column) const;

    // Text parsed as an ISO-8601 date-time; empty when empty or unparsable.
    std::optional<QDateTime> dateTime(const char *column) const;
    // Text with blanks only reads as empty; any other text stays as stored.
    std::optional<QString> nonBlankText(const char *column) const;
    // A JSON text holding an array; empty for an empty column, invalid JSON or a non-array.
    QJsonArray jsonArray(const char *column) const;

private:
    void mismatch(const char *column, const QVariant &v) const;

    const ResultSet::Row &m_row;
    const char *m_table;
};

// Parses an ISO-8601 date-time (with or without fractional seconds or an offset, or a date).
std::optional<QDateTime> parseIsoDateTime(const QString &text);

} // namespace qv
