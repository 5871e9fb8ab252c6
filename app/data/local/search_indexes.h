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
} // namespace SearchIndexes

} // namespace qv
