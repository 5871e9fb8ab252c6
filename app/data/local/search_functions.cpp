/*
 * Adds a case-insensitive search function to SQLite that tests one pattern against several values
 * in a single call. Registration goes through SQLite's automatic extensions: each later open runs
 * registerOn, which attaches lowerLike to that connection. The function follows SQL's three-valued
 * OR, so its answer is 1, 0 or NULL.
 */
#include "data/local/search_functions.h"

#include "data/local/sqlite_connection.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <sqlite3.h>

namespace qv {

namespace {

bool isAscii(const unsigned char *text, int size)
{
    for (int i = 0; i < size; ++i) {
        if (text[i] >= 0x80)
            return false;
    }
    return true;
}

void lowerLike(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *pattern = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    // The size is asked after the text, because fetching the text may convert the value and change
    // its length.
    const int patternSize = sqlite3_value_bytes(argv[0]);
    if (!pattern) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    if (patternSize > sqlite3_limit(sqlite3_context_db_handle(ctx), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(ctx, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    bool sawNull = false;
    // A NULL value does not end the search, since a later match still makes the OR true. (NULL,
    // match) gives 1, (NULL, no match) gives NULL.
    for (int i = 1; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            sawNull = true;
            continue;
        }
        const unsigned char *text = sqlite3_value_text(argv[i]);
        const int size = sqlite3_value_bytes(argv[i]);
        if (!text) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
        bool match;
        if (isAscii(text, size)) {
            match = sqlite3_strlike(pattern, reinterpret_cast<const char *>(text), 0) == 0;
        } else {
            // sqlite3_strlike folds only ASCII case, so "CAFÉ" must become "café" before "%é%" can
            // match it. The pattern is not lowered here; its non-ASCII letters must arrive in
            // lower case.
            const QByteArray lowered = QString::fromUtf8(reinterpret_cast<const char *>(text), size).toLower().toUtf8();
            match = sqlite3_strlike(pattern, lowered.constData(), 0) == 0;
        }
        if (match) {
            sqlite3_result_int(ctx, 1);
            return;
        }
    }
    if (sawNull)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int(ctx, 0);
}

int registerOn(sqlite3 *db, char **, const sqlite3_api_routines *)
{
    // The -1 accepts any number of arguments, which is why lowerLike checks argc itself. An error
    // returned here makes the opening of the connection fail.
    return sqlite3_create_function_v2(db, "qv_lower_like", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      &lowerLike, nullptr, nullptr, nullptr);
}

} // namespace

// The order matters: sqlite3_auto_extension initialises SQLite, and the sqlite3_config calls made
// by prepareLibrary are refused after that.
void registerSearchFunctions()
{
    SqliteConnection::prepareLibrary(); // before SQLite starts
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&registerOn)); });
}

} // namespace qv
