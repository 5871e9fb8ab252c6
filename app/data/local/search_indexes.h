#pragma once

#include <QString>
#include <QStringList>

namespace qv {

class LocalDb;

// Indexes the search screens' statements need beyond the schema's own. Created with
// IF NOT EXISTS each time the database is opened; the schema version stays as it is.
namespace SearchIndexes {
// Every table's.
void ensure(LocalDb &db);
// The statements that create those of one table ("qv_l_stk" or "qv_l_veh"; another table
// has none), one an index.
QStringList createStatements(const QString &table);
// Drops those of one table. Filling an empty table and then building its indexes once
// (a sort of the finished table) is much faster than keeping them up to date row by row;
// the next ensure() puts them back whatever happens in between.
void drop(LocalDb &db, const QString &table);
} // namespace SearchIndexes

} // namespace qv
