#pragma once

#include "data/local/bound_values.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace qv {

class LocalDb;

// How one platform item becomes one row of "qv_l_stk" or "qv_l_veh": every column takes the
// item's key of the same name, in the table's statement order.
struct SyncTable
{
    QString table;       // "qv_l_stk" / "qv_l_veh"
    QString key;         // "sid" / "vid"
    QStringList columns; // statement order, the key first
    QHash<QString, int> positions; // column → its place in columns

    // "INSERT INTO t(c1,...) VALUES(?,...) ON CONFLICT(key) DO UPDATE SET c2=excluded.c2,..."
    // With rows > 1, the same statement over that many value lists, "VALUES(?,...),(?,...)":
    // the rows are upserted in order, as that many single statements would.
    QString upsertSql(int rows = 1) const;

    static const SyncTable &parts();    // 48 columns
    static const SyncTable &vehicles(); // 58 columns
};

// The bound value of one JSON value: a missing key or null gives NULL, an integer literal an
// integer (123 stays 123, never 123.0), a decimal a real, a text a text, true/false 1/0. A
// list or an object is given back as a list/map, which the statement refuses (so the page
// rolls back).
QVariant boundValue(const QJsonValue &value);

// The parameters of the upsert of one item, in column order.
QVariantList rowValues(const SyncTable &table, const QJsonObject &item);

// Rows of one table mapped and converted for binding, in order: count rows of the table's
// columns each. Made where a page is read, so the writer only binds them.
struct EncodedRows
{
    qsizetype count = 0;
    BoundValues values;
};

// Appends the item's row, the values rowValues gives, converted. Throws std::invalid_argument
// for a value the statement refuses (a list, an object): the page fails before any of it is
// written, as its statement would.
void appendRow(EncodedRows &rows, const SyncTable &table, const QJsonObject &item);

// Upserts the items (JSON objects) in order, in the caller's transaction: groups of
// upsertBatch rows share one statement, the rest go one by one. Fails as the statement does
// (a list value, a constraint), leaving the rollback to the caller.
void upsertItems(LocalDb &db, const SyncTable &table, const QJsonArray &items);
// The same for rows already mapped (rowValues of each item, in order).
void upsertRows(LocalDb &db, const SyncTable &table, const QList<QVariantList> &rows);
// The same for rows already converted.
void upsertEncoded(LocalDb &db, const SyncTable &table, const EncodedRows &rows);
inline constexpr int upsertBatch = 25;

} // namespace qv
