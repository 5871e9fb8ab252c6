/*
 * Turns synced JSON items or ready-made value lists into SQLite upserts for two local tables. A
 * static table description fixes the column order, and that order drives the SQL column list, the
 * placeholders and the values alike. Rows are first flattened into one EncodedRows buffer with no
 * separators, so row r starts at value r * width. upsertItems and upsertRows both fill such a
 * buffer and hand it to upsertEncoded, which writes it in groups and then row by row.
 */
#include "data/sync/sync_row_mapping.h"

#include "data/local/local_db.h"

#include <QJsonArray>
#include <QVarLengthArray>

#include <algorithm>
#include <stdexcept>

namespace qv {

namespace {

QStringList split(const char *names) { return QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

// Builds the name-to-index lookup from the finished column list, so positions and columns must not
// be changed separately afterwards: appendRow uses the index to place a value.
SyncTable makeTable(const char *name, const char *key, const char *columns)
{
    SyncTable t{QString::fromLatin1(name), QString::fromLatin1(key), split(columns), {}};
    for (int i = 0; i < t.columns.size(); ++i)
        t.positions.insert(t.columns.at(i), i);
    return t;
}

// boundValue, converted on the way.
void appendBound(BoundValues &out, const QJsonValue &value)
{
    // The type rules mirror those of boundValue, so that a row is stored the same way whether it
    // arrives as JSON or as variants. Change both together.
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.appendNull();
        return;
    case QJsonValue::Bool:
        out.appendInteger(value.toBool() ? 1 : 0);
        return;
    case QJsonValue::String:
        out.appendText(value.toString());
        return;
    case QJsonValue::Double: {
        // 5 is stored as an integer and 5.5 as a real.
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            out.appendInteger(v.toLongLong());
        else
            out.appendReal(value.toDouble());
        return;
    }
    default:
        out.append(boundValue(value)); // a list or a map: refused
    }
}

} // namespace

const SyncTable &SyncTable::parts()
{
    // Built on first use and kept until exit, so callers may hold the reference. Adjacent literals
    // are joined without a gap: the space ending each continued line keeps "loc" and "dsc" from
    // becoming one column name.
    static const SyncTable t = makeTable(
        "qv_l_stk", "sid",
        "sid uid tag nm qty p0 p1 p2 vat cnd cnm stt snm inv act mk md vr fl yr mot cc kw cv ec em loc "
              "dsc nin nex refs cat vid wt lx wx hx img imgs vids dmgs attrs refs_obj units avail del c_at u_at");
    return t;
}

const SyncTable &SyncTable::vehicles()
{
    static const SyncTable t = makeTable(
        "qv_l_veh", "vid",
        "vid uid tag plate vin mk md vr fl yr kms col mot eng ec drs cyl inv inv_lbl dep dep_lbl dis "
              "dis_lbl park shelf loc cat cert arr_at ps_at pe_at neut_at dec_at img imgs vids parts_count del "
              "c_at u_at vtype proc_type prov gross_w tare int_ref ext_ref exp_val body_w steer state_park brand "
              "booklet approval owner_name owner_nif owner_email owner_phone");
    return t;
}

// For key a, other column b and two rows this gives INSERT INTO t(a,b) VALUES(?,?),(?,?) ON
// CONFLICT(a) DO UPDATE SET b=excluded.b. SQLite needs a unique constraint on the key for this,
// and the table needs at least one column besides it.
QString SyncTable::upsertSql(int rows) const
{
    QStringList marks, sets;
    for (const QString &c : columns) {
        marks << QStringLiteral("?");
        if (c != key)
            sets << c + QStringLiteral("=excluded.") + c;
    }
    const QString tuple = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    QStringList tuples;
    // A count below 1 still yields one tuple, since VALUES cannot be empty.
    for (int i = 0; i < std::max(rows, 1); ++i)
        tuples << tuple;
    return QStringLiteral("INSERT INTO ") + table + QLatin1Char('(') + columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES")
        + tuples.join(QLatin1Char(',')) + QStringLiteral(" ON CONFLICT(") + key + QStringLiteral(") DO UPDATE SET ")
        + sets.join(QLatin1Char(','));
}

QVariant boundValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QVariant();
    case QJsonValue::Bool:
        return QVariant(qint64(value.toBool() ? 1 : 0));
    case QJsonValue::Double: {
        // The JSON reader keeps an integer literal as an integer; only a literal with a
        // fraction or an exponent (or one too large for 64 bits) is a real.
        const QVariant v = value.toVariant();
        if (v.typeId() == QMetaType::LongLong)
            return QVariant(v.toLongLong());
        return QVariant(value.toDouble());
    }
    case QJsonValue::String:
        return QVariant(value.toString());
    case QJsonValue::Array:
        return QVariant(value.toArray().toVariantList());
    case QJsonValue::Object:
        return QVariant(value.toObject().toVariantMap());
    }
    return QVariant();
}

// A column absent from the item reads as undefined and becomes a null variant, so the list has the
// full width that upsertRows demands.
QVariantList rowValues(const SyncTable &table, const QJsonObject &item)
{
    QVariantList values;
    values.reserve(table.columns.size());
    for (const QString &c : table.columns)
        values << boundValue(item.value(c));
    return values;
}

void upsertItems(LocalDb &db, const SyncTable &table, const QJsonArray &items)
{
    EncodedRows rows;
    rows.values.reserve(items.size() * table.columns.size(), 0);
    for (const QJsonValue &item : items)
        appendRow(rows, table, item.toObject());
    upsertEncoded(db, table, rows);
}

void appendRow(EncodedRows &rows, const SyncTable &table, const QJsonObject &item)
{
    // One walk over the item's keys: looking each column up would search the keys once per
    // column.
    const qsizetype width = table.columns.size();
    // Slots start as JSON null, so a column the item lacks is bound as null and overwrites the
    // stored value on conflict. The wider table has 58 columns, which fits the 64 inline slots
    // without a heap allocation.
    QVarLengthArray<QJsonValue, 64> found(width);
    for (auto it = item.constBegin(); it != item.constEnd(); ++it) {
        const auto at = table.positions.constFind(it.key());
        // Keys with no matching column are dropped.
        if (at != table.positions.constEnd())
            found[*at] = it.value();
    }
    for (qsizetype i = 0; i < width; ++i)
        appendBound(rows.values, found[i]);
    ++rows.count;
}

void upsertRows(LocalDb &db, const SyncTable &table, const QList<QVariantList> &rows)
{
    EncodedRows encoded;
    const qsizetype width = table.columns.size();
    encoded.values.reserve(rows.size() * width, 0);
    for (const QVariantList &row : rows) {
        // One missing value would shift all later rows in the flat buffer. Encoding finishes
        // before the first write, so a bad row throws with the database untouched.
        if (row.size() != width)
            throw std::invalid_argument(QStringLiteral("Invalid argument: a row of %1 takes %2 values, %3 given")
                                            .arg(table.table)
                                            .arg(width)
                                            .arg(row.size())
                                            .toStdString());
        for (const QVariant &v : row)
            encoded.values.append(v);
        ++encoded.count;
    }
    upsertEncoded(db, table, encoded);
}

void upsertEncoded(LocalDb &db, const SyncTable &table, const EncodedRows &rows)
{
    // One statement per group: SQLite then sets up its cursors and record buffers once per
    // group instead of once per row.
    const qsizetype n = rows.count;
    const qsizetype width = table.columns.size();
    qsizetype from = 0;
    // With a group size of 10, 23 rows would run as two grouped statements and three single ones.
    // The SQL text is built only if that kind of statement is needed, and zero rows execute
    // nothing.
    if (n >= upsertBatch) {
        const QString batch = table.upsertSql(upsertBatch);
        for (; from + upsertBatch <= n; from += upsertBatch)
            db.execute(batch, rows.values, from * width, upsertBatch * width);
    }
    if (from < n) {
        const QString single = table.upsertSql();
        for (; from < n; ++from)
            db.execute(single, rows.values, from * width, width);
    }
}

} // namespace qv
