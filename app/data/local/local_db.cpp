#include "data/local/local_db.h"

#include "data/local/deferred_indexes.h"
#include "data/local/local_schema.h"
#include "data/local/locked_heap.h"
#include "data/local/read_worker.h"
#include "data/local/sqlite_connection.h"
#include "data/local/sqlite_exception.h"
#include "platform/app_directories.h"
#include "utils/async_mutex.h"
#include "utils/off_thread.h"
#include "utils/private_files.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>
#include <sqlite3.h>

namespace qv {

namespace {

// Shared: a transaction running on a worker keeps the handle alive past a close().
std::shared_ptr<LocalDb> &slot()
{
    static std::shared_ptr<LocalDb> current;
    return current;
}

AsyncMutex &openLock()
{
    static AsyncMutex lock;
    return lock;
}

std::atomic<bool> g_memorySecurity{true};

LocalDb::RetryWait &retryWait()
{
    static LocalDb::RetryWait wait;
    return wait;
}

// Held from the first open or destroy until the process ends, so a second running copy of
// the application never opens, or deletes, the files the first one is using.
void claimFolder()
{
    static std::unique_ptr<QLockFile> lock;
    if (lock && lock->isLocked())
        return;
    auto file = std::make_unique<QLockFile>(QDir(LocalDb::folderPath()).filePath(QString::fromLatin1(LocalDb::lockName)));
    file->setStaleLockTime(0); // only a lock whose process is gone is stale
    if (!file->tryLock(0)) {
        if (file->error() == QLockFile::LockFailedError)
            throw LocalDbRefused(QStringLiteral("Outra cópia da aplicação já está aberta e usa a base de dados local. "
                                                "Feche-a e tente de novo."));
        throw LocalDbRefused(
            QStringLiteral("Não foi possível reservar a pasta da base de dados local (%1).").arg(LocalDb::folderPath()));
    }
    lock = std::move(file);
}

// Runs body between BEGIN and COMMIT on the connection; rolls back and rethrows on failure.
void inTransaction(SqliteConnection &db, const std::function<void()> &body)
{
    db.execute(QStringLiteral("BEGIN"));
    try {
        body();
        db.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            db.execute(QStringLiteral("ROLLBACK"));
        } catch (const std::exception &) {
            // Nothing left to roll back (SQLite already ended the transaction).
        }
        throw;
    }
}

} // namespace

LocalDb::LocalDb(std::unique_ptr<SqliteConnection> connection) : m_db(std::move(connection)) {}

LocalDb::~LocalDb() = default;

QString LocalDb::folderPath()
{
    // The application's folder and the local copy's are the desktop user's only.
    makePrivateFolder(AppDirectories::current().applicationSupport());
    const QString path = QDir(AppDirectories::current().applicationSupport()).filePath(QStringLiteral("qv_cache"));
    makePrivateFolder(path);
    return path;
}

QString LocalDb::databasePath() { return QDir(folderPath()).filePath(QString::fromLatin1(databaseName)); }

void LocalDb::requireSqlCipher(const QString &cipherVersion)
{
    if (cipherVersion.trimmed().isEmpty())
        throw LocalDbRefused(QStringLiteral("SQLCipher is not in use (PRAGMA cipher_version is empty); "
                                            "the local database is not opened unencrypted."));
}

QCoro::Task<LocalDb *> LocalDb::open(LockedSecret passphrase)
{
    if (slot())
        co_return slot().get();
    // One opening at a time: a second caller finds the handle the first one made.
    AsyncMutex::Guard guard = co_await openLock().lock();
    if (slot())
        co_return slot().get();

    claimFolder();
    // Deriving the key from the passphrase takes a good part of a second: the connection is
    // opened, keyed, probed and migrated on a worker thread, then used from this one.
    const QString path = databasePath();
    const std::function<std::unique_ptr<SqliteConnection>()> work = [path, passphrase] {
        // User-only, also a file an earlier version left readable (its log files take its mode).
        makePrivateFile(path);
        std::unique_ptr<SqliteConnection> db = SqliteConnection::open(path);

        // A process that resolved plain SQLite would write the file in the clear: refuse instead.
        requireSqlCipher(db->cipherVersion());

        db->key(passphrase);
        db->select(QStringLiteral("SELECT count(*) FROM sqlite_master;")); // the probe; throws on a wrong key

        db->execute(QStringLiteral("PRAGMA journal_mode = WAL;"));
        db->execute(QStringLiteral("PRAGMA foreign_keys = ON;"));
        if (memorySecurity())
            db->execute(QStringLiteral("PRAGMA cipher_memory_security = ON;"));
        LocalSchema::migrate(*db);
        DeferredIndexes::followStoredRows(*db);
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            makePrivateFile(path + suffix);
        return db;
    };
    std::unique_ptr<SqliteConnection> db = co_await offThread(work);

    slot().reset(new LocalDb(std::move(db)));
    slot()->m_path = path;
    slot()->m_passphrase = passphrase;
    co_return slot().get();
}

LocalDb &LocalDb::instance()
{
    if (!slot())
        throw StateError(QStringLiteral("LocalDb not initialised — call LocalDb.open(key) first"));
    return *slot();
}

bool LocalDb::isOpen() { return slot() != nullptr; }

QCoro::Task<void> LocalDb::close()
{
    std::shared_ptr<LocalDb> db = std::move(slot());
    if (!db)
        co_return;
    db->m_closing.store(true); // a run of sorting statements stops at the next one
    // Queued at once: an opening asked for after this waits until the file is let go (a
    // statement still running on it would make its migration fail as busy).
    QCoro::Task<AsyncMutex::Guard> locking = openLock().lock();
    AsyncMutex::Guard guard = co_await std::move(locking);
    co_await closeHeld(std::move(db));
}

QCoro::Task<void> LocalDb::close(QCoro::Task<void> first)
{
    std::shared_ptr<LocalDb> db = std::move(slot());
    if (db)
        db->m_closing.store(true);
    QCoro::Task<AsyncMutex::Guard> locking = openLock().lock();
    co_await std::move(first);
    if (!db)
        co_return;
    AsyncMutex::Guard guard = co_await std::move(locking);
    co_await closeHeld(std::move(db));
}

QCoro::Task<void> LocalDb::closeHeld(std::shared_ptr<LocalDb> db)
{
    if (!db)
        co_return;
    db->m_closing.store(true);
    // After a page transaction or an index statement still running on a worker, which may
    // take seconds, and the checkpoint: waited for there.
    const std::function<bool()> work = [db] {
        db->finishClose();
        return true;
    };
    co_await offThread(work);
}

void LocalDb::beginClose()
{
    if (slot())
        slot()->m_closing.store(true);
}

void LocalDb::closeNow()
{
    std::shared_ptr<LocalDb> db = std::move(slot());
    if (!db)
        return;
    db->m_closing.store(true);
    db->finishClose();
}

void LocalDb::finishClose()
{
    QMutexLocker gate(&m_writeGate);
    QMutexLocker lock(&m_lock);
    try {
        m_db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
    } catch (const std::exception &) {
        // The log is recovered at the next open.
    }
    m_db->close();
}

QCoro::Task<void> LocalDb::destroy()
{
    AsyncMutex::Guard guard = co_await openLock().lock(); // not while an opening is under way
    claimFolder();
    std::shared_ptr<LocalDb> db = std::move(slot());
    co_await closeHeld(std::move(db));
    const QDir folder(folderPath());
    const QString base = QString::fromLatin1(databaseName);
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        co_await deleteWithRetry(folder.filePath(base + suffix));
}

QCoro::Task<void> LocalDb::deleteWithRetry(QString path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        co_return;
    std::chrono::milliseconds wait(50);
    QString lastError;
    for (int attempt = 1; attempt <= 6; ++attempt) {
        QFile file(path);
        if (file.remove())
            co_return;
        lastError = file.errorString();
        if (retryWait())
            co_await retryWait()(wait);
        else
            co_await QCoro::sleepFor(wait);
        wait *= 2;
    }
    throw StateError(QStringLiteral("Não foi possível apagar %1 depois de 6 tentativas. Provavelmente o antivírus "
                                    "tem o ficheiro aberto. Detalhe: %2")
                         .arg(path, lastError));
}

void LocalDb::setRetryWait(RetryWait wait) { retryWait() = std::move(wait); }

void LocalDb::setMemorySecurity(bool on) { g_memorySecurity.store(on); }

bool LocalDb::memorySecurity() { return g_memorySecurity.load(); }

void LocalDb::execute(const QString &sql, const QVariantList &params)
{
    QMutexLocker gate(&m_writeGate);
    QMutexLocker lock(&m_lock);
    m_db->execute(sql, params);
}

void LocalDb::execute(const QString &sql, const BoundValues &values, qsizetype from, qsizetype count)
{
    QMutexLocker gate(&m_writeGate);
    QMutexLocker lock(&m_lock);
    m_db->execute(sql, values, from, count);
}

ResultSet LocalDb::select(const QString &sql, const QVariantList &params)
{
    QMutexLocker lock(&m_lock);
    return m_db->select(sql, params);
}

void LocalDb::forEachRow(const QString &sql, const QVariantList &params, const std::function<void(const SqliteRow &)> &visit)
{
    QMutexLocker lock(&m_lock);
    m_db->forEachRow(sql, params, visit);
}

std::optional<QString> LocalDb::meta(const QString &key)
{
    QMutexLocker lock(&m_lock);
    const ResultSet rows = m_db->select(QStringLiteral("SELECT v FROM qv_l_meta WHERE k = ?"), {key});
    if (rows.isEmpty())
        return std::nullopt;
    const QVariant v = rows.first().value(0);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

void LocalDb::setMeta(const QString &key, const std::optional<QString> &value)
{
    QMutexLocker gate(&m_writeGate);
    QMutexLocker lock(&m_lock);
    if (value)
        m_db->execute(QStringLiteral("INSERT INTO qv_l_meta(k, v) VALUES(?, ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v"),
                      {key, *value});
    else
        m_db->execute(QStringLiteral("DELETE FROM qv_l_meta WHERE k = ?"), {key});
}

void LocalDb::transaction(const std::function<void()> &body)
{
    QMutexLocker gate(&m_writeGate);
    QMutexLocker lock(&m_lock);
    inTransaction(*m_db, body);
}

QCoro::Task<void> LocalDb::transactionOffThread(std::function<void()> body)
{
    // A close() meanwhile waits for a transaction under way, or makes one that has not
    // started yet fail on the closed connection; either way the handle outlives the work.
    const std::function<bool()> work = [keep = shared_from_this(), body = std::move(body)] {
        keep->transaction(body);
        return true;
    };
    co_await offThread(work);
}

namespace {

// The key columns of a CREATE INDEX statement (the top-level terms between the parentheses
// after ON), or 0 for another statement.
int keyColumns(const QString &statement)
{
    const qsizetype on = statement.indexOf(QLatin1String(" ON "), 0, Qt::CaseInsensitive);
    const qsizetype open = on < 0 ? -1 : statement.indexOf(QLatin1Char('('), on);
    if (open < 0)
        return 0;
    int depth = 0, terms = 1;
    for (qsizetype i = open + 1; i < statement.size(); ++i) {
        const QChar c = statement.at(i);
        if (c == u'(')
            ++depth;
        else if (c == u')' && depth-- == 0)
            return terms;
        else if (c == u',' && depth == 0)
            ++terms;
    }
    return 0;
}

} // namespace

void LocalDb::executeSorting(const QStringList &given)
{
    // The widest index (the searches' covering one) has by far the largest sort. Beside a
    // cache holding the table it would be the build's peak, so it comes last, after the cache
    // is made small: its table is read from the file once more instead.
    int widest = 0;
    for (const QString &statement : given)
        widest = std::max(widest, keyColumns(statement));
    QStringList statements, last;
    for (const QString &statement : given)
        (widest > 2 && keyColumns(statement) == widest && given.size() > 1 ? last : statements) << statement;
    const qsizetype narrow = statements.size();
    statements += last;

    std::unique_ptr<SqliteConnection> room;
    if (SqliteConnection::pageCacheInOnePiece() && !m_passphrase.isEmpty()) {
        try {
            room = SqliteConnection::open(m_path);
            room->key(m_passphrase);
            // Freed after the handle at a sign-out, it would otherwise be the one to copy the
            // log into the file, while the next sign-in opens it.
            room->leaveCheckpointsToOthers();
            // The first read allocates the cache in one piece as large as it may then grow:
            // one megabyte, so that what the build needs beyond it is taken only as read.
            room->execute(QStringLiteral("PRAGMA cache_size = -1024"));
            room->execute(QStringLiteral("PRAGMA temp_store = FILE"));
            room->select(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            if (memorySecurity())
                room->execute(QStringLiteral("PRAGMA cipher_memory_security = ON"));
            // A close (a sign-out) stops the index being built, not only the next one.
            room->setStopWhen([this] { return m_closing.load(std::memory_order_relaxed); });
            // Room for the table's pages, taken a page at a time as they are read: a table
            // that fits is read from the file by its first index only.
            room->execute(QStringLiteral("PRAGMA cache_size = -%1").arg(sortingCacheKiB));
        } catch (const std::exception &) {
            room.reset(); // the ordinary way
        }
    }
    bool sized = false; // whether the cache's size was decided from a table read through it
    for (qsizetype i = 0; i < statements.size(); ++i) {
        const QString &statement = statements.at(i);
        // Nothing else writes while a statement runs (the handle would find the file busy);
        // the handle's reads go on meanwhile.
        QMutexLocker gate(&m_writeGate);
        if (m_closing.load())
            throw StateError(QStringLiteral("the local copy was closed while its indexes were being built"));
        if (room) {
            try {
                if (i == narrow && narrow > 0)
                    room->execute(QStringLiteral("PRAGMA cache_size = -%1").arg(smallSortingCacheKiB));
                inTransaction(*room, [&] { room->execute(statement); });
                // After the first index that read the table: a table the cache could not
                // hold (it is full) is read again for each index whatever the cache, so the
                // rest of its indexes are built with a small one; a table it holds keeps the
                // cache to what it holds now (the table and that index) and a little room, so
                // that the pages of the indexes built next take the place of those built
                // before instead of adding to them while the next sorts grow.
                if (!sized && room->cacheUsed() > (qint64(1) << 20)) {
                    sized = true;
                    const qint64 usedKiB = room->cacheUsed() / 1024;
                    if (usedKiB >= sortingCacheKiB * 9 / 10)
                        room->execute(QStringLiteral("PRAGMA cache_size = -%1").arg(smallSortingCacheKiB));
                    else
                        room->execute(QStringLiteral("PRAGMA cache_size = -%1").arg(usedKiB + sortingRoomKiB));
                }
                continue;
            } catch (const SqliteException &e) {
                if (m_closing.load())
                    throw StateError(QStringLiteral("the local copy was closed while its indexes were being built"));
                if (e.resultCode() != SQLITE_CANTOPEN)
                    throw;
                room.reset(); // it would have needed a file
            }
        }
        const std::function<void()> run = [this, &statement] { m_db->execute(statement); };
        transaction(run);
    }
}

QCoro::Task<void> LocalDb::executeSortingOffThread(QStringList statements)
{
    const std::function<bool()> work = [keep = shared_from_this(), statements] {
        // The searches' connection keeps a small cache meanwhile; the sorting connection's
        // cache and sorts go back to the system at the end.
        ReadWorker::setCacheKiB(ReadWorker::buildingCacheKiB);
        const struct GiveBack
        {
            ~GiveBack()
            {
                ReadWorker::setCacheKiB(ReadWorker::cacheKiB);
                LockedHeap::giveBack();
            }
        } giveBack;
        keep->executeSorting(statements);
        return true;
    };
    co_await offThread(work);
}

QList<qint64> LocalDb::countApart(const QStringList &tables) const
{
    std::unique_ptr<SqliteConnection> own = SqliteConnection::open(m_path);
    own->key(m_passphrase);
    own->leaveCheckpointsToOthers(); // it may outlive the handle (a sign-out while it counts)
    own->execute(QStringLiteral("PRAGMA query_only = ON"));
    if (memorySecurity())
        own->execute(QStringLiteral("PRAGMA cipher_memory_security = ON"));
    QList<qint64> counts;
    for (const QString &table : tables)
        counts << own->select(QStringLiteral("SELECT COUNT(*) FROM ") + table).first().value(0).toLongLong();
    return counts;
}

qint64 LocalDb::lastInsertRowId() const
{
    QMutexLocker lock(&m_lock);
    return m_db->lastInsertRowId();
}

int LocalDb::changes() const
{
    QMutexLocker lock(&m_lock);
    return m_db->changes();
}

} // namespace qv
