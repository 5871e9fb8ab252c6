#pragma once

#include "data/data_errors.h"
#include "data/local/locked_secret.h"
#include "data/local/result_set.h"

#include <QCoroTask>
#include <QRecursiveMutex>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class BoundValues;
class SqliteConnection;
class SqliteRow;

// Opening is refused for a reason deleting the files would not cure (another running copy
// holds the folder, or the process resolved plain SQLite instead of SQLCipher). Callers must
// not destroy the database in answer to it.
class LocalDbRefused : public StateError
{
public:
    using StateError::StateError;
};

// The one handle on the encrypted local database "qv_local.db" in the "qv_cache" folder under
// the application-data folder. One handle exists in the process at a time: open() fills the
// process-wide slot, instance() hands it out, destroy() empties it and deletes the files.
// Statements run synchronously on the calling thread, one at a time: a transaction holds the
// handle from BEGIN to COMMIT, so statements of other threads wait for it and never land
// inside it. See SqliteConnection for how parameters bind and what values rows hold. Statement failures throw SqliteException,
// a bad parameter std::invalid_argument.
class LocalDb : public std::enable_shared_from_this<LocalDb>
{
public:
    static constexpr const char *databaseName = "qv_local.db";
    static constexpr const char *lockName = "qv_local.lock";

    // Opens (creating when missing) and migrates the database with the passphrase; when a
    // handle is already open, returns that one whatever the passphrase. A wrong passphrase
    // fails at the probe (SqliteException) and leaves nothing open.
    static QCoro::Task<LocalDb *> open(LockedSecret passphrase);
    // The open handle; throws StateError "LocalDb not initialised — call LocalDb.open(key) first".
    static LocalDb &instance();
    static bool isOpen();
    // Checkpoints the write-ahead log and closes the handle; nothing when none is open. The
    // handle leaves the slot at once; a transaction or an index statement still running, and
    // the checkpoint, are waited for on a worker thread, never on the caller's. An opening
    // meanwhile waits until the file is let go.
    static QCoro::Task<void> close();
    // The same, but the checkpoint and the close wait for first (the searches' connection
    // being let go) as well; the handle still leaves the slot at once.
    static QCoro::Task<void> close(QCoro::Task<void> first);
    // The same, waiting on the calling thread: at shut-down, when no event loop runs any more.
    static void closeNow();
    // Tells the open handle, at once, that a close is coming: an index being built on the
    // sorting connection stops (its transaction rolled back, the index left to build later)
    // and no further one starts. For a caller that has other work to end before close().
    static void beginClose();
    // Closes, then deletes the database and its companion files, each with up to six attempts
    // (waits of 50 ms doubling to 1600 ms); throws StateError naming the file that stays.
    static QCoro::Task<void> destroy();

    // The "qv_cache" folder (created with its parents when missing) and the database path.
    static QString folderPath();
    static QString databasePath();

    // Throws LocalDbRefused unless cipherVersion (the answer to "PRAGMA cipher_version;") is
    // non-empty, i.e. the process really resolved SQLCipher and not plain SQLite.
    static void requireSqlCipher(const QString &cipherVersion);

    void execute(const QString &sql, const QVariantList &params = {});
    // One statement over a part of values (see SqliteConnection).
    void execute(const QString &sql, const BoundValues &values, qsizetype from, qsizetype count);
    ResultSet select(const QString &sql, const QVariantList &params = {});
    // Runs one statement and hands each row to visit as it is stepped (see SqliteRow).
    void forEachRow(const QString &sql, const QVariantList &params, const std::function<void(const SqliteRow &)> &visit);
    // The value stored under key in "qv_l_meta", or nothing (no row, or NULL).
    std::optional<QString> meta(const QString &key);
    // Stores the value under key; nothing removes the row.
    void setMeta(const QString &key, const std::optional<QString> &value);
    // Runs body between BEGIN and COMMIT; when the body or the commit throws, rolls back and
    // rethrows that failure. The body must not await: nothing else runs in between.
    void transaction(const std::function<void()> &body);
    // The same transaction run on a worker thread (large writes: a page of the
    // synchronisation), so the event loop goes on meanwhile. body may use only this handle;
    // close() waits for the transaction to end.
    QCoro::Task<void> transactionOffThread(std::function<void()> body);

    // Runs statements that sort much (CREATE INDEX), each in a transaction of its own, with room
    // to sort in memory: a connection of their own whose page cache may grow to sortingCacheKiB a
    // page at a time, so a table it holds is read from the file (decrypting each page) by its
    // first index only; when the first index that read the table filled the cache, the table does
    // not fit, is read again for each index whatever the cache, and the cache is made small for
    // the rest; a table it holds keeps the cache to the table. The widest index (most key
    // columns, the largest sort) is built last, on a small cache, so its sort is never beside a
    // held table. Its sorts keep their rows in one buffer instead of one allocation a row
    // (SqliteConnection::sortBufferBytes). Its temporary data never goes to a file: a statement
    // that would need one runs again the ordinary way. Stops at once when a close is under way
    // (the statement running is stopped, its transaction rolled back). While a statement runs on
    // that connection the handle's reads go on; its writes wait for the statement. While it runs
    // the read worker keeps a small cache; at the end the memory it used goes back to the system
    // (LockedHeap::giveBack).
    void executeSorting(const QStringList &given);
    QCoro::Task<void> executeSortingOffThread(QStringList statements);
    // Bounded by the process's peak memory during a first synchronisation, not by the
    // tables: beside it at the peak are the largest index's sort (SQLCipher grows it by
    // copying, both copies held meanwhile), the screens and the pages of rows. A table that
    // does not fit is read again for each of its indexes. Room enough for the parts of a
    // yard of about 210,000 (the table and its first index).
    static constexpr qint64 sortingCacheKiB = 208 * 1024;
    static constexpr qint64 smallSortingCacheKiB = 16 * 1024;
    // Beyond a held table and its first index, for the pages of the index being written.
    static constexpr qint64 sortingRoomKiB = 8 * 1024;

    // The rows of each table, counted on a connection of its own: never behind the handle's
    // lock, which a count reading a whole table would hold for seconds. Blocks the caller
    // (call it on a worker thread).
    QList<qint64> countApart(const QStringList &tables) const;

    qint64 lastInsertRowId() const;
    int changes() const;

    // Benchmark seam: whether the connections turn SQLCipher's memory security on (on unless
    // a benchmark turns it off, to compare with a peer running without it; the application
    // never does). SQLCipher keeps it on for the rest of the process once a connection has
    // turned it on, so it is set before the first opening.
    static void setMemorySecurity(bool on);
    static bool memorySecurity();

    // Test seam: how destroy() waits between deletion attempts (a timer by default).
    using RetryWait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    static void setRetryWait(RetryWait wait);

    ~LocalDb();

private:
    explicit LocalDb(std::unique_ptr<SqliteConnection> connection);
    static QCoro::Task<void> deleteWithRetry(QString path);
    // Closes the handle taken from the slot, the opening lock held.
    static QCoro::Task<void> closeHeld(std::shared_ptr<LocalDb> db);
    // Waits for the writes under way, checkpoints and closes the connection.
    void finishClose();

    std::unique_ptr<SqliteConnection> m_db;
    // Taken before m_lock by everything that may write on the handle, and alone by a statement
    // of the sorting connection: one writer at a time, while the handle's reads go on.
    mutable QRecursiveMutex m_writeGate;
    mutable QRecursiveMutex m_lock;
    QString m_path;
    LockedSecret m_passphrase; // for the sorting and counting connections
    std::atomic<bool> m_closing{false};
};

} // namespace qv
