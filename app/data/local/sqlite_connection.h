#pragma once

#include "data/local/result_set.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantList>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

// One connection to an SQLCipher database file over the SQLite C interface. Statements bind
// their parameters by position, one per "?": nothing (invalid QVariant or nullptr) → NULL,
// integers → INTEGER, floating point → REAL, QString → TEXT, bool → 1/0, QByteArray → BLOB.
// Any other kind (lists, maps, ...) throws std::invalid_argument before the statement runs.
// Failures of SQLite throw SqliteException. Every connection replaces SQLite's ASCII-only
// LOWER with a Unicode-aware one, so LOWER('ÓLEO') is 'óleo'.
class SqliteConnection
{
public:
    // Opens (creating when missing) the file for reading and writing, with extended result
    // codes on.
    static std::unique_ptr<SqliteConnection> open(const QString &path);
    ~SqliteConnection();

    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Keys the connection through sqlite3_key_v2: the passphrase never becomes statement text,
    // so no error message or trace can show it.
    void key(const QString &passphrase);

    // The text of "PRAGMA cipher_version;", empty when the library in use is plain SQLite.
    QString cipherVersion();

    // Runs a statement (or, without parameters, several separated by ';'); rows are discarded.
    void execute(const QString &sql, const QVariantList &params = {});
    // Runs one statement and returns its rows.
    ResultSet select(const QString &sql, const QVariantList &params = {});

    qint64 lastInsertRowId() const;
    int changes() const;

    // Finalizes every statement and closes the connection; later calls fail.
    void close();
    bool isOpen() const { return m_db != nullptr; }

private:
    explicit SqliteConnection(sqlite3 *db);
    void run(const QString &sql, const QVariantList &params, ResultSet *rows);
    sqlite3_stmt *cached(const QString &sql);
    [[noreturn]] void fail(const QString &sql) const;
    void requireOpen() const;

    sqlite3 *m_db = nullptr;
    QHash<QString, sqlite3_stmt *> m_cache;
};

} // namespace qv
