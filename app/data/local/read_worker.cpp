#include "data/local/read_worker.h"

#include "data/local/local_db.h"
#include "data/local/search_functions.h"
#include "data/local/sqlite_connection.h"
#include "data/local/sqlite_exception.h"

#include <QCoroFuture>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <sqlite3.h>

namespace qv {

namespace {

struct Config
{
    QMutex mutex;
    const LocalDb *owner = nullptr;
    QString path;
    LockedSecret passphrase;
    quint64 generation = 0;
    int closing = 0; // connections being closed by a reset
};

// The configuration's generation, readable without the lock from a job between rows.
std::atomic<quint64> g_currentGeneration{0};
std::atomic<int> g_cacheKiB{ReadWorker::cacheKiB};

Config &config()
{
    static Config c;
    return c;
}

QThreadPool &pool()
{
    static QThreadPool *p = [] {
        auto *tp = new QThreadPool;
        tp->setMaxThreadCount(1);
        tp->setExpiryTimeout(-1);
        return tp;
    }();
    return *p;
}

// Touched only by jobs of the single worker thread.
struct WorkerConnection
{
    std::unique_ptr<SqliteConnection> db;
    quint64 generation = 0;
};

thread_local bool t_onWorker = false;

WorkerConnection &workerConnection()
{
    static WorkerConnection w;
    return w;
}

SqliteConnection &connectionFor(quint64 generation, const QString &path, const LockedSecret &passphrase)
{
    WorkerConnection &w = workerConnection();
    if (w.db && w.generation == generation)
        return *w.db;
    w.db.reset();
    registerSearchFunctions();
    auto db = SqliteConnection::open(path);
    db->key(passphrase);
    // The handle's close copies the log into the file; a search closed after it never does.
    db->leaveCheckpointsToOthers();
    db->select(QStringLiteral("SELECT count(*) FROM sqlite_master;"));
    db->execute(QStringLiteral("PRAGMA query_only = ON;"));
    db->execute(QStringLiteral("PRAGMA temp_store = MEMORY;"));
    db->execute(QStringLiteral("PRAGMA cache_size = -%1;").arg(g_cacheKiB.load()));
    // A search still running when the store is let go (a sign-out) stops where it is.
    db->setStopWhen([generation] { return g_currentGeneration.load(std::memory_order_relaxed) != generation; });
    w.db = std::move(db);
    w.generation = generation;
    return *w.db;
}

} // namespace

void ReadWorker::configure(const LocalDb *owner, const QString &path, const LockedSecret &passphrase)
{
    Config &c = config();
    QMutexLocker lock(&c.mutex);
    c.owner = owner;
    c.path = path;
    c.passphrase = passphrase;
    g_currentGeneration = ++c.generation;
}

namespace {

// Forgets the configuration and queues the closing of the worker's connection after any job
// still queued; the future ends with it.
QFuture<void> forgetAndClose()
{
    {
        Config &c = config();
        QMutexLocker lock(&c.mutex);
        c.owner = nullptr;
        c.passphrase = LockedSecret();
        g_currentGeneration = ++c.generation;
        ++c.closing;
    }
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // Ahead of the jobs still queued, which find the store gone and do not read it.
    pool().start(
        [promise] {
            workerConnection().db.reset();
            {
                Config &c = config();
                QMutexLocker lock(&c.mutex);
                --c.closing;
            }
            promise->finish();
        },
        1);
    return done;
}

} // namespace

void ReadWorker::reset() { forgetAndClose().waitForFinished(); }

void ReadWorker::endThread()
{
    // waitForDone also removes the pool's idle thread, which otherwise never expires.
    pool().waitForDone();
}

QCoro::Task<void> ReadWorker::resetAsync()
{
    QFuture<void> done = forgetAndClose();
    co_await done;
}

bool ReadWorker::searchFunctionsAvailable() { return t_onWorker; }

void ReadWorker::setCacheKiB(int kib)
{
    if (g_cacheKiB.exchange(kib) == kib)
        return;
    pool().start([kib] {
        WorkerConnection &w = workerConnection();
        if (!w.db)
            return;
        try {
            w.db->execute(QStringLiteral("PRAGMA cache_size = -%1;").arg(kib));
        } catch (const std::exception &) {
            // A closed connection: the next one takes the setting.
        }
    });
}

bool ReadWorker::isConfiguredFor(const LocalDb *owner)
{
    Config &c = config();
    QMutexLocker lock(&c.mutex);
    return c.owner && c.owner == owner;
}

QCoro::Task<void> ReadWorker::runErased(Job job)
{
    LocalDb &db = LocalDb::instance(); // fails while nothing is open
    QString path;
    LockedSecret passphrase;
    quint64 generation = 0;
    bool onWorker = false;
    {
        Config &c = config();
        QMutexLocker lock(&c.mutex);
        // The store is being let go (a sign-out): not read on the caller's thread meanwhile.
        if (!c.owner && c.closing > 0)
            throw Closed();
        if (c.owner == &db) {
            onWorker = true;
            path = c.path;
            passphrase = c.passphrase;
            generation = c.generation;
        }
    }
    if (!onWorker) {
        Session session;
        session.select = [&db](const QString &sql, const QVariantList &params) { return db.select(sql, params); };
        session.step = [&db](const QString &sql, const QVariantList &params,
                             const std::function<void(const SqliteRow &)> &visit) { db.forEachRow(sql, params, visit); };
        session.snapshot = [&db](const std::function<void()> &body) { db.transaction(body); };
        (*job)(session);
        co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    pool().start([promise, job, generation, path, passphrase] {
        std::exception_ptr openError;
        SqliteConnection *conn = nullptr;
        const auto stale = [generation] { return g_currentGeneration.load(std::memory_order_relaxed) != generation; };
        if (stale()) {
            openError = std::make_exception_ptr(Closed()); // let go while this job waited
        } else {
            try {
                conn = &connectionFor(generation, path, passphrase);
            } catch (...) {
                openError = std::current_exception();
            }
        }
        // A statement stopped because the store was let go fails as a closed store does.
        const auto stopped = [stale](const SqliteException &e) { return (e.resultCode() & 0xff) == SQLITE_INTERRUPT && stale(); };
        t_onWorker = conn != nullptr;
        Session session;
        session.select = [conn, openError, stopped](const QString &sql, const QVariantList &params) -> ResultSet {
            if (openError)
                std::rethrow_exception(openError);
            try {
                return conn->select(sql, params);
            } catch (const SqliteException &e) {
                if (stopped(e))
                    throw Closed();
                throw;
            }
        };
        session.step = [conn, openError, stopped](const QString &sql, const QVariantList &params,
                                                  const std::function<void(const SqliteRow &)> &visit) {
            if (openError)
                std::rethrow_exception(openError);
            try {
                conn->forEachRow(sql, params, visit);
            } catch (const SqliteException &e) {
                if (stopped(e))
                    throw Closed();
                throw;
            }
        };
        session.snapshot = [conn, openError](const std::function<void()> &body) {
            if (openError)
                std::rethrow_exception(openError);
            conn->execute(QStringLiteral("BEGIN"));
            try {
                body();
            } catch (...) {
                try {
                    conn->execute(QStringLiteral("ROLLBACK"));
                } catch (...) {}
                throw;
            }
            conn->execute(QStringLiteral("COMMIT"));
        };
        session.closed = [generation] { return g_currentGeneration.load(std::memory_order_relaxed) != generation; };
        (*job)(session);
        t_onWorker = false;
        promise->finish();
    });
    co_await done;
}

} // namespace qv
