#pragma once

#include "data/local/result_set.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace qv {

class LockedSecret;

class BoundValues;

// The current row of a statement being stepped (SqliteConnection::forEachRow); valid only
// inside the visitor call that received it. Values keep SQLite's storage class.
class SqliteRow
{
public:
    enum Kind { Null, Integer, Real, Text, Blob };
    using Visitor = std::function<void(const SqliteRow &)>;

    explicit SqliteRow(sqlite3_stmt *stmt) : m_stmt(stmt) {}
    int columnCount() const;
    QString columnName(int column) const;
    Kind kind(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    // The text (UTF-8) or blob bytes; points into SQLite's memory until the next step.
    QByteArrayView bytes(int column) const;

private:
    sqlite3_stmt *m_stmt;
};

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
    // Sets SQLite up for this process before its first use (done by open()); anything else
    // that calls SQLite first calls this.
    static void prepareLibrary();
    // A sort that keeps its rows in one buffer (temp_store = FILE, none of its data ever goes
    // to a file here) lets it grow to this before it would need a file, whatever the cache.
    static constexpr int sortBufferBytes = 512 << 20;
    // Whether each connection's page cache is allocated in one piece (see prepareLibrary):
    // only then may a connection be given a large cache.
    static bool pageCacheInOnePiece();
    ~SqliteConnection();

    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;

    // Keys the connection through sqlite3_key_v2: the passphrase never becomes statement text,
    // so no error message or trace can show it. SQLCipher keeps its copies in locked memory
    // (see LockedHeap); the text form is copied into locked memory first.
    void key(const LockedSecret &passphrase);
    void key(const QString &passphrase);

    // The text of "PRAGMA cipher_version;", empty when the library in use is plain SQLite.
    QString cipherVersion();

    // Runs a statement (or, without parameters, several separated by ';'); rows are discarded.
    void execute(const QString &sql, const QVariantList &params = {});
    // Runs one statement over count values of the list from position from, bound as they
    // stand (they were checked and converted when the list was filled).
    void execute(const QString &sql, const BoundValues &values, qsizetype from, qsizetype count);
    // Runs one statement and returns its rows.
    ResultSet select(const QString &sql, const QVariantList &params = {});
    // Runs one statement and hands each row to visit as it is stepped, without keeping any.
    void forEachRow(const QString &sql, const QVariantList &params, const SqliteRow::Visitor &visit);

    qint64 lastInsertRowId() const;
    int changes() const;
    // Bytes the connection's page cache holds now.
    qint64 cacheUsed() const;

    // Makes a statement of this connection stop as soon as stop answers true: it fails with
    // SQLITE_INTERRUPT (a transaction it was in is rolled back by the caller as for any
    // failure). Asked every few thousand steps, on the thread running the statement, so a
    // long sort or scan ends within milliseconds of being told. Empty: never stopped.
    void setStopWhen(std::function<bool()> stop);

    // Makes the connection's close leave the write-ahead log to the others: a connection
    // closed last would otherwise copy the whole log into the file, holding the file's
    // exclusive lock meanwhile, and an opening at that moment would find it locked.
    void leaveCheckpointsToOthers();

    // Finalizes every statement and closes the connection; later calls fail.
    void close();
    bool isOpen() const { return m_db != nullptr; }

private:
    // The parameters of a run: a list of QVariants, or a part of a BoundValues.
    struct Params
    {
        const QVariantList *list = nullptr;
        const BoundValues *values = nullptr;
        qsizetype from = 0;
        qsizetype count = 0;
    };

    explicit SqliteConnection(sqlite3 *db);
    void run(const QString &sql, const Params &params, ResultSet *rows, const SqliteRow::Visitor *visit = nullptr);
    sqlite3_stmt *cached(const QString &sql);
    [[noreturn]] void fail(const QString &sql) const;
    void requireOpen() const;

    sqlite3 *m_db = nullptr;
    QHash<QString, sqlite3_stmt *> m_cache;
    std::function<bool()> m_stop;
};

} // namespace qv
