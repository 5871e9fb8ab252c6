#pragma once

#include <QString>

namespace qv {

class SqliteConnection;

// The tables of the local database and the ladder that brings any older layout to the
// current version each time the database is opened.
class LocalSchema
{
public:
    static constexpr int version = 13;

    // Brings the freshly keyed connection to `version`. A failing statement throws and leaves
    // the stored version where it was, so the next open runs the ladder again.
    static void migrate(SqliteConnection &db);

    // Adds the column (definition: "units TEXT", "del INTEGER DEFAULT 0", ...) unless the table
    // has one of that name. Returns whether it was added.
    static bool addColumnIfMissing(SqliteConnection &db, const QString &table, const QString &column, const QString &definition);

    // Step N of the ladder (1..13), exposed so tests can build an older layout.
    static void runStep(SqliteConnection &db, int step);
};

} // namespace qv
