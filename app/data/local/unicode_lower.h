#pragma once

struct sqlite3;

namespace qv {

// Replaces SQLite's LOWER, which folds only ASCII letters, with one that lower-cases every
// letter (so a search for "óleo" finds "ÓLEO"). NULL stays NULL; other values are lowered as
// their text.
void registerUnicodeLower(sqlite3 *db);

} // namespace qv
