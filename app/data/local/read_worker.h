#pragma once

#include "data/data_errors.h"
#include "data/local/locked_secret.h"
#include "data/local/result_set.h"

#include <QCoroTask>
#include <QString>
#include <QVariantList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class LocalDb;
class SqliteRow;

// Runs read-only statements of the repositories on a connection of their own in a worker
// thread, so a long search never holds the user-interface thread. The write-ahead log lets
// it read the last committed state while the main connection writes. Jobs run one at a
// time in the order they were started; results come back to the caller's thread.
// Until configure() is called for the open handle, jobs run on the main handle instead.
class ReadWorker
{
public:
    using Select = std::function<ResultSet(const QString &sql, const QVariantList &params)>;
    using Step =
        std::function<void(const QString &sql, const QVariantList &params, const std::function<void(const SqliteRow &)> &visit)>;
    // What a job of session() gets: whole results, rows stepped one at a time (nothing kept),
    // and a read transaction in which every statement sees the same committed state.
    struct Session
    {
        Select select;
        Step step;
        std::function<void(const std::function<void()> &body)> snapshot;
        // True once the store this job reads was closed or replaced (a sign-out): a long job
        // asks between batches of rows and stops, so reset() never waits for a whole pass.
        std::function<bool()> closed = [] { return false; };
    };

    // What a job that stopped because the store closed under it fails with.
    class Closed : public StateError
    {
    public:
        Closed() : StateError(QStringLiteral("LocalDb was closed while it was being read")) {}
    };

    // Called after the handle was opened with the passphrase: later jobs open (or reopen)
    // the worker's connection on that file with that passphrase.
    static void configure(const LocalDb *owner, const QString &path, const LockedSecret &passphrase);
    // Forgets the configuration and closes the worker's connection (before the files go).
    static void reset();
    // The same, but the caller's thread does not wait for the jobs still queued (a long
    // search): the configuration is forgotten at once, and the task completes once the
    // connection is closed after them.
    static QCoro::Task<void> resetAsync();
    // At the application's end, after reset(): the worker's thread ends and is joined, so
    // nothing of it (its connection's cipher state) is left to the process's exit. A later
    // job starts a new one.
    static void endThread();
    static bool isConfiguredFor(const LocalDb *owner);
    // True inside a job running on the worker's connection, which has the functions of
    // registerSearchFunctions().
    static bool searchFunctionsAvailable();

    // Runs job on the worker (or on the main handle when not configured); fails as the job
    // does, and with the not-open error of LocalDb when no handle is open. Not a coroutine
    // itself: the job is kept in shared state, never in a coroutine parameter.
    template<typename R>
    static QCoro::Task<R> run(const std::function<R(const Select &)> &job)
    {
        const std::function<R(const Session &)> whole = [job](const Session &s) { return job(s.select); };
        return session<R>(whole);
    }
    // The same for a job that steps rows or reads inside one snapshot.
    template<typename R>
    static QCoro::Task<R> session(const std::function<R(const Session &)> &job)
    {
        auto out = std::make_shared<Outcome<R>>();
        auto erased = std::make_shared<std::function<void(const Session &)>>([out, job](const Session &s) {
            try {
                out->value = job(s);
            } catch (...) {
                out->error = std::current_exception();
            }
        });
        return finish<R>(out, runErased(erased));
    }

    // Page cache of the worker's connection, in KiB.
    static constexpr int cacheKiB = 131072;
    // Its cache while a table fills without its indexes and while they are built
    // (LocalDb::executeSorting): its cache and the sorting connection's would otherwise both
    // hold the table's pages at the process's peak.
    static constexpr int buildingCacheKiB = 16384;
    // Sets the worker's cache (KiB) from its next job on, its connection's pages past it
    // freed; also for a connection opened later.
    static void setCacheKiB(int kib);

private:
    template<typename R>
    struct Outcome
    {
        std::optional<R> value;
        std::exception_ptr error;
    };
    using Job = std::shared_ptr<std::function<void(const Session &)>>;
    static QCoro::Task<void> runErased(Job job);
    template<typename R>
    static QCoro::Task<R> finish(std::shared_ptr<Outcome<R>> out, QCoro::Task<void> task)
    {
        co_await std::move(task);
        if (out->error)
            std::rethrow_exception(out->error);
        co_return std::move(*out->value);
    }
};

} // namespace qv
