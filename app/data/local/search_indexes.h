#pragma once

namespace qv {

class LocalDb;

// Indexes the search screens' statements need beyond the schema's own. Created with
// IF NOT EXISTS each time the database is opened; the schema version stays as it is.
namespace SearchIndexes {
void ensure(LocalDb &db);
} // namespace SearchIndexes

} // namespace qv
