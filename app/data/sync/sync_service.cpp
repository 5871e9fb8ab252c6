#include "data/sync/sync_service.h"

#include "data/data_errors.h"
#include "data/local/deferred_indexes.h"
#include "data/local/local_db.h"
#include "data/local/read_worker.h"
#include "data/local/search_indexes.h"
#include "data/local/sqlite_exception.h"
#include "data/network/dio_error.h"
#include "data/network/dio_exceptions.h"
#include "data/sync/sync_key_provider.h"
#include "di/get_it.h"
#include "i18n/app_translations.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/shared_pref_utils.h"
#include "utils/sign_in_session.h"
#include "utils/work_pools.h"

#if __has_include("data/notifications/notifications_service.h")
#include "data/notifications/notifications_service.h"
#define QV_HAS_NOTIFICATIONS 1
#endif
#if __has_include("data/images/image_cache_service.h")
#include "data/images/image_cache_service.h"
#define QV_HAS_IMAGE_CACHE 1
#endif

#include <QFileInfo>
#include <QThreadPool>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// A refusal can carry megabytes of the platform's text; writing such a line on the event loop
// would hold the window, so a long one is written by a worker.
void log(const QString &message)
{
    constexpr qsizetype kWriteHereChars = 64 * 1024;
    if (message.size() <= kWriteHereChars) {
        consoleLine(QStringLiteral("sync"), message);
        return;
    }
    WorkPools::pool(WorkPool::data)->start([message] { consoleLine(QStringLiteral("sync"), message); });
}

} // namespace

QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError &e) {
        return e.text();
    } catch (const SqliteException &e) {
        return e.text();
    } catch (const DioExceptions &e) {
        return e.message();
    } catch (const DioError &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString indexBuildFailureText(std::exception_ptr error)
{
    int code = 0;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const SqliteException &e) {
            code = e.resultCode() & 0xff;
        } catch (...) {
            // told in general words
        }
    }
    const QString what = code == SQLITE_FULL ? u"sync.index_disk_full"_s
        : code == SQLITE_NOMEM               ? u"sync.index_no_memory"_s
        : code == SQLITE_IOERR               ? u"sync.index_io"_s
                                             : u"sync.index_failed"_s;
    return trKey(what) + u' ' + trKey(u"sync.index_kept"_s);
}

QString syncFailureText(std::exception_ptr error)
{
    const auto again = [](const QString &text) { return text + u' ' + trKey(u"sync.err_again"_s); };
    const auto withStatus = [](const QString &key, int status) {
        return trParams(key, {{u"status"_s, QString::number(status)}});
    };
    try {
        std::rethrow_exception(error);
    } catch (const SqliteException &e) {
        switch (e.resultCode()) {
        case SQLITE_FULL:
            return trKey(u"sync.err_disk_full"_s);
        case SQLITE_NOMEM:
            return trKey(u"sync.err_no_memory"_s);
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return trKey(u"sync.err_copy_unreadable"_s);
        default:
            return again(trKey(u"sync.err_copy_io"_s));
        }
    } catch (const LocalDbRefused &e) {
        // Told in the application's words where the refusal is the operator's to resolve.
        if (!e.message().startsWith(QStringLiteral("SQLCipher")))
            return e.message();
        return trKey(u"sync.err_no_cipher"_s);
    } catch (const DioError &e) {
        using T = DioError::Type;
        switch (e.type()) {
        case T::connectionTimeout:
        case T::sendTimeout:
        case T::receiveTimeout:
            return again(trKey(u"sync.err_timeout"_s));
        case T::badCertificate:
            return trKey(u"sync.err_bad_certificate"_s);
        case T::badResponse:
            if (e.statusCode() == 401)
                return trKey(u"sync.err_signed_out"_s);
            if (e.statusCode() >= 500)
                return again(withStatus(u"sync.err_server"_s, e.statusCode()));
            return again(withStatus(u"sync.err_refused_status"_s, e.statusCode()));
        case T::cancel:
            return again(trKey(u"sync.err_cancelled"_s));
        case T::connectionError:
        case T::unknown:
            if (e.socketCause())
                return again(trKey(u"sync.err_no_connection"_s));
            return again(trKey(u"sync.err_communication"_s));
        }
    } catch (const DioExceptions &) {
        return again(trKey(u"sync.err_communication"_s));
    } catch (const SyncSessionEnded &) {
        return trKey(u"sync.err_not_ready"_s);
    } catch (const SyncRowsMoving &) {
        // What moved goes to the console.
        return again(trKey(u"sync.err_rows_moving"_s));
    } catch (const DataException &e) {
        if (e.message() == u"Local cache not ready")
            return trKey(u"sync.err_not_ready"_s);
        // The platform refused the request or its reply was not understood (its own text goes
        // to the console).
        return again(trKey(u"sync.err_refused"_s));
    } catch (const std::invalid_argument &) {
        // a row of the platform's that cannot be stored as sent
        return again(trKey(u"sync.err_refused"_s));
    } catch (...) {
        // told in general words
    }
    return again(trKey(u"sync.err_failed"_s));
}

// What the operator is told when the copy could not be made ready.
static QString readyFailureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SqliteException &) {
    } catch (const LocalDbRefused &) {
    } catch (const DioError &) {
    } catch (const DioExceptions &) {
    } catch (...) {
        // the passphrase's store, a reply of the key or a copy closed meanwhile
        return trKey(u"sync.err_not_opened"_s);
    }
    return syncFailureText(error);
}

SyncService::SyncService(QuorvelApi *api, SyncKeyProvider *keys, QObject *parent) : QObject(parent), m_api(api), m_keys(keys)
{
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, [this] { detach(autoTick()); });
}

SyncService::~SyncService() = default;

void SyncService::publish(const SyncStatus::Change &change)
{
    m_status = m_status.copyWith(change);
    Q_EMIT statusChanged(m_status);
}

void SyncService::publishFailure(const QString &text)
{
    publish({.running = false, .phase = QStringLiteral("idle"), .lastError = text});
}

// ---------------------------------------------------------------- readiness

QCoro::Task<bool> SyncService::ensureReady()
{
    co_return co_await m_readyRun.join([this] { return ensureReadyOnce(); });
}

QCoro::Task<bool> SyncService::ensureReadyOnce()
{
    // A check that outlives its session (a sign-out while it waits) stops at its next wait:
    // the next user's check decides about the copy.
    const Session session(this);
    try {
        // A sign-out still letting the last session's copy and photo work go comes first.
        const std::shared_ptr<Completion> signingOut = m_signingOut;
        if (signingOut && !signingOut->isDone()) {
            co_await signingOut->wait();
            session.check();
        }
        const std::optional<LoginModel> user = co_await getUser();
        session.check();
        m_userCompany = (user && user->data) ? user->data->companyId : std::nullopt;
        if (m_userCompany && m_userCompany->isEmpty())
            m_userCompany.reset();

        // Read once per handle: a check while ready (every screen's) never waits for the
        // handle, which a page write or an index build may hold.
        auto otherCompany = [this] {
            if (!m_userCompany)
                return false;
            const std::optional<QString> stored = copyCompany();
            return stored && *stored != *m_userCompany;
        };

        if (m_ready && LocalDb::isOpen() && !otherCompany())
            co_return true;

        LockedSecret key;
        if (!LocalDb::isOpen()) {
            log(QStringLiteral("ensureReady: requesting key from server"));
            key = co_await m_keys->getOrFetchKey();
            session.check();
            log(QStringLiteral("ensureReady: got key (len=%1), opening DB").arg(key.size()));
            co_await openWithRecovery(key, session);
        } else {
            key = co_await m_keys->getOrFetchKey(); // stored: no request
            session.check();
            if (!LocalDb::isOpen()) // a new passphrase destroyed the old copy
                co_await openWithRecovery(key, session);
        }
        session.check();
        if (otherCompany())
            co_await dropCopyOfOtherCompany(key, session);
        session.check();

        LocalDb &db = LocalDb::instance();
        // The last synchronisation shows from the opening on, not only once the indexes left
        // set aside are built; the published change also tells the screens that the copy can
        // be counted now.
        std::optional<QDateTime> lastSync;
        if (const auto at = db.meta(QStringLiteral("parts_last_sync_at"))) {
            const QDateTime t = QDateTime::fromString(*at, Qt::ISODateWithMs);
            if (t.isValid())
                lastSync = t;
        }
        publish({.lastSyncAt = lastSync});
        // The copy is this user's: reads go to the worker from here on, none on the event loop.
        ReadWorker::configure(&db, LocalDb::databasePath(), key);
        // Indexes left set aside (a first synchronisation that did not finish, or whose build
        // failed) are built now, which takes seconds at a large yard; the screens show the
        // search being prepared meanwhile. A build that fails again leaves the copy usable,
        // only slower, and is tried again by the next synchronisation.
        const QStringList setAside = DeferredIndexes::tables(db);
        try {
            co_await buildIndexes(setAside, session);
        } catch (const SyncSessionEnded &) {
            throw;
        } catch (...) {
            const QString text = failureText(std::current_exception());
            session.check();
            log(QStringLiteral("could not build the indexes of %1: %2").arg(setAside.join(QStringLiteral(", ")), text));
            publish({.lastError = indexBuildFailureText(std::current_exception())});
        }
        session.check();
        if (!LocalDb::isOpen() || &LocalDb::instance() != &db)
            throw StateError(QStringLiteral("the local copy was closed while it was being opened"));
        // On a filled copy made by an older build, this builds the search indexes: off the
        // event loop. Not over a table whose build just failed (a full disk would fail them
        // again and keep the copy closed): those stay set aside for the next synchronisation.
        const QStringList unbuilt = DeferredIndexes::tables(db);
        const std::function<void()> indexes = [&db, unbuilt] {
            for (const QString &table : {SyncTable::parts().table, SyncTable::vehicles().table}) {
                if (unbuilt.contains(table))
                    continue;
                for (const QString &statement : SearchIndexes::createStatements(table))
                    db.execute(statement);
            }
        };
        co_await db.transactionOffThread(indexes);
        session.check();
        if (!LocalDb::isOpen() || &LocalDb::instance() != &db)
            throw StateError(QStringLiteral("the local copy was closed while it was being opened"));
        m_ready = true;
        log(QStringLiteral("ensureReady: DB open OK"));
        co_await startupWork(session);
        m_settled = true;
        co_return true;
    } catch (const SyncSessionEnded &) {
        log(QStringLiteral("ensureReady: the session ended meanwhile; stopped"));
        co_return false;
    } catch (...) {
        const QString text = failureText(std::current_exception());
        log(QStringLiteral("ensureReady FAILED: ") + text);
        log(QStringLiteral("stack: SyncService::ensureReady"));
        // The status is the next session's now (or the service is gone).
        if (session.current())
            publish({.lastError = readyFailureText(std::current_exception())});
        co_return false;
    }
}

QCoro::Task<void> SyncService::openStoredCopy()
{
    if (LocalDb::isOpen() || !QFileInfo::exists(LocalDb::databasePath()))
        co_return;
    // Only for a signed-in operator: the copy is checked against their company as it opens.
    const QPointer<SyncService> self(this);
    const QString token = co_await getToken();
    if (!self || token.isEmpty())
        co_return;
    co_await ensureReady();
}

bool SyncService::storedCopyUnread() { return !LocalDb::isOpen() && QFileInfo::exists(LocalDb::databasePath()); }

bool SyncService::isCopySettled() const { return m_ready && m_settled && LocalDb::isOpen() && !m_run; }

QCoro::Task<void> SyncService::closeForSignOut()
{
    // The session ends before anything waits: every run and check of it sees that at its next
    // wait. The next user's calls start runs and checks of their own; their readiness check
    // waits until this sign-out has let everything go.
    ++m_session;
    m_ready = false;
    m_settled = false;
    m_readyRun = SharedRun<bool>();
    auto signedOut = std::make_shared<Completion>();
    m_signingOut = signedOut;
    // A passphrase read still waiting for the secure store ends with this session too.
    if (m_keys)
        m_keys->endSession();
    if (m_run)
        m_run.reset();
    // Nothing of the signed-out session's synchronisation is shown from here on.
    m_companyRead.reset();
    resetStatus();
    // The store is let go at once: nothing reads this copy again (the copy is closed for
    // whatever screen comes next), the search running on the worker and an index being built
    // stop now, and the searches waiting are dropped. Neither waits on the event loop: what
    // still runs ends on a worker thread, and the handle's checkpoint comes after the
    // searches' connection is gone.
    QCoro::Task<void> searches = ReadWorker::resetAsync();
    QCoro::Task<void> closing = LocalDb::close(std::move(searches));
#ifdef QV_HAS_IMAGE_CACHE
    // The photo runs, sweeps and fetches of the session end with it.
    if (ImageCacheService *images = getIt().find<ImageCacheService>())
        co_await images->closeForSignOut();
#endif
    co_await std::move(closing);
    signedOut->complete();
}

void SyncService::close()
{
    ++m_session;
    m_ready = false;
    m_settled = false;
    m_readyRun = SharedRun<bool>();
    m_run.reset();
    m_timer.stop();
}

void SyncService::resetStatus()
{
    // Nothing of the signed-out session's synchronisation (its time, counts, failure) is
    // shown to the next operator.
    m_status = SyncStatus();
    Q_EMIT statusChanged(m_status);
    if (m_preparation.active)
        setPreparation({});
}

std::optional<QString> SyncService::copyCompany()
{
    LocalDb &db = LocalDb::instance();
    if (m_companyRead.lock().get() != &db) {
        m_copyCompany = db.meta(QString::fromLatin1(companyMetaKey));
        m_companyRead = db.weak_from_this();
    }
    return m_copyCompany;
}

QCoro::Task<void> SyncService::openWithRecovery(LockedSecret &key, Session session)
{
    try {
        co_await LocalDb::open(key);
        co_return;
    } catch (const SqliteException &e) {
        // Only a passphrase that does not fit the file (or a file that is no database) is
        // cured by starting again; busy, full disk or unreadable folder keep the files.
        if (e.resultCode() != SQLITE_NOTADB)
            throw;
        log(QStringLiteral("LocalDb.open failed once (") + e.text() + QStringLiteral(") — wiping + retry"));
    }
    ReadWorker::reset();
    co_await LocalDb::destroy();
    session.check();
    co_await m_keys->clear();
    session.check();
    key = co_await m_keys->getOrFetchKey();
    session.check();
    co_await LocalDb::open(key);
}

QCoro::Task<void> SyncService::dropCopyOfOtherCompany(LockedSecret &key, Session session)
{
    log(QStringLiteral("local copy belongs to another company — wiping it before use"));
    m_ready = false;
    m_settled = false;
    ReadWorker::reset();
    co_await LocalDb::destroy();
    session.check();
#ifdef QV_HAS_IMAGE_CACHE
    // The cached photos are the other company's too.
    if (ImageCacheService *images = getIt().find<ImageCacheService>()) {
        try {
            const int removed = co_await images->deleteAll();
            session.check();
            log(QStringLiteral("removed ") + QString::number(removed) + QStringLiteral(" cached photos of the other company"));
        } catch (const SyncSessionEnded &) {
            throw;
        } catch (...) {
            log(QStringLiteral("could not remove the cached photos: ") + failureText(std::current_exception()));
        }
    }
#endif
    session.check();
    co_await LocalDb::open(key);
    session.check();
    m_status = SyncStatus();
    Q_EMIT statusChanged(m_status);
}

QCoro::Task<void> SyncService::startupWork(Session session)
{
#ifdef QV_HAS_NOTIFICATIONS
    try {
        if (NotificationsService *n = getIt().find<NotificationsService>()) {
            co_await n->hydrateFromCache();
            session.check();
            detach(n->pullRecentFromServer());
        }
    } catch (const SyncSessionEnded &) {
        throw;
    } catch (...) {}
#endif
    // After a sign-out meanwhile the copy is closed: its flags are the next session's.
    session.check();
    LocalDb &db = LocalDb::instance();

    const bool flag = db.meta(QStringLiteral("pending_full_sync")) == QStringLiteral("1");
    const bool vehiclesNever = !db.meta(QStringLiteral("vehicles_last_sync_at")).has_value();
    if (flag || vehiclesNever) {
        log(QStringLiteral("auto-rebuild trigger (flag=%1 vehiclesNever=%2)")
                .arg(flag ? u"true" : u"false", vehiclesNever ? u"true" : u"false"));
        detach(autoRebuild());
    }
    co_await startAutoSync();
}

QCoro::Task<void> SyncService::autoRebuild()
{
    try {
        // "pending_full_sync" goes only after a full run whose reconcile succeeded (execute).
        co_await syncParts(true);
    } catch (...) {
        log(QStringLiteral("auto-rebuild failed (will retry next launch): ") + failureText(std::current_exception()));
    }
}

// ---------------------------------------------------------------- runs

QCoro::Task<void> SyncService::syncParts(bool full)
{
    const QPointer<SyncService> self(this);
    for (;;) {
        if (std::shared_ptr<Run> run = m_run) {
            co_await run->done.wait();
            if (!self)
                throw SyncSessionEnded();
            if (full && !run->full)
                continue; // an incremental run was in progress: now run in full
            if (run->error)
                std::rethrow_exception(run->error);
            co_return;
        }
        auto run = std::make_shared<Run>();
        run->full = full;
        run->session = Session(this);
        m_run = run;
        co_await execute(run);
        if (self && m_run == run)
            m_run.reset();
        run->done.complete();
        if (run->error)
            std::rethrow_exception(run->error);
        co_return;
    }
}

QCoro::Task<void> SyncService::execute(std::shared_ptr<Run> run)
{
    // A run of a session that ended stops where it notices, and publishes nothing: the status
    // belongs to the next session now.
    auto ended = [run](std::exception_ptr error) {
        if (!error) {
            if (run->session.current())
                return false;
            error = std::make_exception_ptr(SyncSessionEnded());
        }
        run->error = error;
        log(QStringLiteral("run of an ended session stopped: ") + failureText(error));
        return true;
    };
    // A failure that comes after the session ended (or the service is gone) is that run's
    // alone: told in the console, not published.
    auto endedWith = [run, ended](std::exception_ptr error) { return !run->session.current() && ended(error); };
    // A phase whose index build failed has all its rows: the run goes on, and the failure is
    // shown as a failed phase's is.
    auto unbuilt = [this](const std::optional<QString> &failure) {
        if (!failure)
            return false;
        publishFailure(*failure);
        return true;
    };
    bool partsIndexed = true;
    try {
        const std::optional<QString> failure = co_await runPartsSync(run->full, run->session);
        partsIndexed = !unbuilt(failure);
    } catch (const SyncSessionEnded &) {
        ended(std::current_exception());
        co_return;
    } catch (...) {
        if (endedWith(std::current_exception()))
            co_return;
        run->error = std::current_exception();
        const QString text = failureText(run->error);
        log(QStringLiteral("syncParts FAILED: ") + text);
        log(QStringLiteral("stack: SyncService::syncParts > parts phase"));
        // A copy that could not be made ready keeps the reason its readiness check published.
        bool notReady = false;
        try {
            std::rethrow_exception(run->error);
        } catch (const DataException &e) {
            notReady = e.message() == u"Local cache not ready";
        } catch (...) {}
        publishFailure(notReady && m_status.lastError() ? *m_status.lastError() : syncFailureText(run->error));
        co_return;
    }
    if (ended(nullptr))
        co_return;
    bool vehiclesDone = true;
    try {
        const std::optional<QString> failure = co_await runVehiclesSync(run->full, run->session);
        vehiclesDone = !unbuilt(failure);
    } catch (const SyncSessionEnded &) {
        ended(std::current_exception());
        co_return;
    } catch (...) {
        if (endedWith(std::current_exception()))
            co_return;
        vehiclesDone = false;
        const QString text = failureText(std::current_exception());
        log(QStringLiteral("vehicles sync failed: ") + text);
        log(QStringLiteral("stack: SyncService::syncParts > vehicles phase"));
        publishFailure(syncFailureText(std::current_exception()));
    }
    if (ended(nullptr))
        co_return;
    bool reconciled = false;
    if (run->full) {
        try {
            reconciled = co_await runReconcile(run->session);
        } catch (const SyncSessionEnded &) {
            ended(std::current_exception());
            co_return;
        } catch (...) {
            if (endedWith(std::current_exception()))
                co_return;
            const QString text = failureText(std::current_exception());
            log(QStringLiteral("reconcile failed: ") + text);
            log(QStringLiteral("stack: SyncService::syncParts > reconcile"));
            publishFailure(syncFailureText(std::current_exception()));
        }
        if (ended(nullptr))
            co_return;
        if (reconciled) {
            try {
                // Off the event loop: the commit may checkpoint what the run wrote.
                LocalDb *db = &LocalDb::instance();
                const std::function<void()> clear = [db] { db->setMeta(QStringLiteral("pending_full_sync"), std::nullopt); };
                co_await db->transactionOffThread(clear);
            } catch (...) {
                log(QStringLiteral("could not clear pending_full_sync: ") + failureText(std::current_exception()));
            }
        }
    }
    if (ended(nullptr))
        co_return;
    // A cleanup on a copy that lacks rows would delete good photos: only after a full run
    // whose both phases and reconcile succeeded (and not over a copy without its indexes).
    kickImageCache(run->full && partsIndexed && vehiclesDone && reconciled);
}

void SyncService::kickImageCache(bool cleanupAfter)
{
#ifdef QV_HAS_IMAGE_CACHE
    try {
        if (ImageCacheService *images = getIt().find<ImageCacheService>()) {
            auto kick = [](ImageCacheService *s, bool cleanup) -> QCoro::Task<void> {
                try {
                    const quint64 session = SignInSession::current();
                    co_await s->kickAfterSync();
                    if (!cleanup)
                        co_return;
                    // The kick's download holds the cache: the cleanup comes after it, in the
                    // same signed-in period only.
                    co_await s->whenIdle();
                    if (!SignInSession::isCurrent(session))
                        co_return;
                    const bool requestedBySync = true;
                    co_await s->runCleanup(requestedBySync);
                } catch (...) {}
            };
            detach(kick(images, cleanupAfter));
        }
    } catch (...) {}
#else
    Q_UNUSED(cleanupAfter);
#endif
}

// ---------------------------------------------------------------- automatic sync

QCoro::Task<int> SyncService::getAutoSyncMinutes()
{
    m_autoMinutes = autoMinutesSetting.get();
    Q_EMIT autoMinutesChanged(m_autoMinutes);
    co_return m_autoMinutes;
}

QCoro::Task<void> SyncService::setAutoSyncMinutes(int minutes)
{
    autoMinutesSetting.set(minutes);
    m_autoMinutes = minutes;
    Q_EMIT autoMinutesChanged(m_autoMinutes);
    rearmAutoTimer();
    co_return;
}

QCoro::Task<void> SyncService::startAutoSync()
{
    co_await getAutoSyncMinutes();
    rearmAutoTimer();
}

void SyncService::rearmAutoTimer()
{
    m_timer.stop();
    if (m_autoMinutes > 0) {
        m_timer.setInterval(std::chrono::minutes(m_autoMinutes));
        m_timer.start();
    }
}

QCoro::Task<void> SyncService::autoTick()
{
    log(QStringLiteral("auto-sync tick (every %1 min)").arg(m_autoMinutes));
    try {
        co_await syncParts(false);
    } catch (...) {
        log(QStringLiteral("auto-sync iteration failed: ") + failureText(std::current_exception()));
    }
}

} // namespace qv
