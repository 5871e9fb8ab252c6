#include "data/sync/sync_row_mapping.h"

#include "data/local/local_db.h"

#include <QJsonArray>

#include <algorithm>

namespace qv {

namespace {

QStringList split(const char *names) { return QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts); }

} // namespace

const SyncTable &SyncTable::parts()
{
    static const SyncTable t{
        QStringLiteral("qv_l_stk"), QStringLiteral("sid"),
        split("sid uid tag nm qty p0 p1 p2 vat cnd cnm stt snm inv act mk md vr fl yr mot cc kw cv ec em loc "
              "dsc nin nex refs cat vid wt lx wx hx img imgs vids dmgs attrs refs_obj units avail del c_at u_at")};
    return t;
}

const SyncTable &SyncTable::vehicles()
{
    static const SyncTable t{
        QStringLiteral("qv_l_veh"), QStringLiteral("vid"),
        split("vid uid tag plate vin mk md vr fl yr kms col mot eng ec drs cyl inv inv_lbl dep dep_lbl dis "
              "dis_lbl park shelf loc cat cert arr_at ps_at pe_at neut_at dec_at img imgs vids parts_count del "
              "c_at u_at vtype proc_type prov gross_w tare int_ref ext_ref exp_val body_w steer state_park brand "
              "booklet approval owner_name owner_nif owner_email owner_phone")};
    return t;
}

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
    QList<QVariantList> rows;
    rows.reserve(items.size());
    for (const QJsonValue &item : items)
        rows.append(rowValues(table, item.toObject()));
    upsertRows(db, table, rows);
}

void upsertRows(LocalDb &db, const SyncTable &table, const QList<QVariantList> &rows)
{
    // One statement per group: SQLite then sets up its cursors and record buffers once per
    // group instead of once per row.
    const qsizetype n = rows.size();
    qsizetype from = 0;
    if (n >= upsertBatch) {
        const QString batch = table.upsertSql(upsertBatch);
        QVariantList values;
        values.reserve(qsizetype(upsertBatch) * table.columns.size());
        for (; from + upsertBatch <= n; from += upsertBatch) {
            values.clear();
            for (qsizetype i = from; i < from + upsertBatch; ++i)
                values += rows.at(i);
            db.execute(batch, values);
        }
    }
    if (from < n) {
        const QString single = table.upsertSql();
        for (; from < n; ++from)
            db.execute(single, rows.at(from));
    }
}

} // namespace qv
