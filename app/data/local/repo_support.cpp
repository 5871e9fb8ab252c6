/*
 * Reduces query results to plain values: one count, a list of texts, model pairs or counts per
 * code. Named columns are looked up through the row, so their order in the query does not matter.
 * Counts are taken only from values held as 64-bit integers.
 */
#include "data/local/repo_support.h"

namespace qv {

qint64 countOf(const ResultSet &rows)
{
    // first() needs a row to exist, so an empty result is answered before it is called.
    if (rows.isEmpty())
        return 0;
    const QVariant c = rows.first().value(QStringLiteral("c"));
    return c.typeId() == QMetaType::LongLong ? c.toLongLong() : 0;
}

QStringList firstColumnTexts(const ResultSet &rows)
{
    QStringList out;
    out.reserve(rows.size());
    for (const ResultSet::Row &row : rows)
        out << row.value(0).toString();
    return out;
}

QList<ModelVariant> modelVariants(const ResultSet &rows)
{
    QList<ModelVariant> out;
    for (const ResultSet::Row &row : rows)
        out.append({row.value(QStringLiteral("md")).toString(), row.value(QStringLiteral("vr")).toString()});
    return out;
}

QMap<int, qint64> groupedCounts(const ResultSet &rows, const QList<int> &codes)
{
    QMap<int, qint64> out;
    for (int code : codes)
        out.insert(code, 0);
    for (const ResultSet::Row &row : rows) {
        const QVariant a = row.value(QStringLiteral("a"));
        const QVariant c = row.value(QStringLiteral("c"));
        if (a.typeId() != QMetaType::LongLong || c.typeId() != QMetaType::LongLong)
            continue;
        const qint64 code = a.toLongLong();
        // The range is checked before narrowing: 4294967297 would otherwise become 1 and overwrite
        // that code's count.
        if (code >= 0 && code <= 0x7fffffff && out.contains(int(code)))
            out[int(code)] = c.toLongLong();
    }
    return out;
}

} // namespace qv
