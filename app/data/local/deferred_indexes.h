#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

class LocalDb;
class SqliteConnection;

// Filling an empty table and then building its indexes once (a sort of the finished table)
// is much faster than keeping every index up to date row by row. The indexes of a table are
// set aside for such a fill: their definitions are kept in "qv_l_meta" and the indexes
// dropped; afterwards they are built back from those definitions, so the schema ends as it
// was. An interrupted fill or a failed build leaves the definitions behind, and the next
// opening or synchronisation builds them.
namespace DeferredIndexes {
// Keeps the definitions of every index of table and drops the indexes, in the caller's
// transaction. Nothing when the table's indexes are set aside already. The rows the table
// holds are kept alongside and followed from then on (see followStoredRows), so they are
// known while the indexes are built without counting a table that has none.
void setAside(LocalDb &db, const QString &table);
// The rows of table while its indexes are set aside, as followed since; nothing when they are
// not set aside, or were set aside by a build that did not follow them.
std::optional<qint64> storedRows(LocalDb &db, const QString &table);
// On the handle's connection, once it is open: every row added to or removed from a table
// that can be set aside moves its stored count, in the same transaction (temporary triggers
// of the connection; a table not set aside has no count to move).
void followStoredRows(SqliteConnection &db);
// The statements that build back the indexes of table that are set aside (one an index, each
// doing nothing when its index exists).
QStringList pending(LocalDb &db, const QString &table);
// Forgets the table's definitions, and its stored count, once they are built.
void done(LocalDb &db, const QString &table);
// The tables whose indexes are set aside (at opening: a fill that did not finish, or a build
// that failed, leaves them to be built).
QStringList tables(LocalDb &db);
} // namespace DeferredIndexes

} // namespace qv
