#pragma once

#include "data/data_errors.h"
#include "data/local/locked_secret.h"
#include "data/sync/sync_row_mapping.h"
#include "data/sync/sync_status.h"
#include "utils/completion.h"
#include "utils/preference_keys.h"
#include "utils/setting.h"
#include "utils/shared_run.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>

namespace qv {

class LocalDb;
class QuorvelApi;
class SyncKeyProvider;

// The failure of a run (or of a step of it) that outlived the session that started it: the
// operator signed out meanwhile. Its text is the readiness failure's.
class SyncSessionEnded : public DataException
{
public:
    SyncSessionEnded() : DataException(QStringLiteral("Local cache not ready")) {}
};

// A phase whose rows kept changing on the platform while it paged, however often it asked
// again: the rows written stay, and the next run asks from the same place. Its text (what moved)
// is for the console.
class SyncRowsMoving : public DataException
{
public:
    using DataException::DataException;
};

// Indexes of the copy that were set aside being built: after the last page of a first fill,
// after a build that failed, or at an opening after either. The search screens show this
// instead of an empty copy, with the rows stored once they are counted.
struct SearchPreparation
{
    bool active = false;
    std::optional<qint64> parts;
    std::optional<qint64> vehicles;
};

// Keeps the encrypted offline copy of the company's parts and vehicles, and is the one gate
// to the local store: ensureReady() gets the passphrase, opens and migrates the database and
// does the start-up work that needs it; syncParts() runs a synchronisation (parts, vehicles,
// and on a full run the reconcile of deleted rows); a repeating timer runs an incremental
// synchronisation every few minutes. Progress is published as a SyncStatus value.
class SyncService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qv::SyncStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(int autoMinutes READ autoMinutes NOTIFY autoMinutesChanged)

public:
    static inline const Setting<int> &autoMinutesSetting = prefs::syncAutoMinutes;
    static constexpr int pageLimit = 200;
    static constexpr int reconcileChunk = 5000;
    // Times a phase is asked again from the same "since" when the platform's rows moved
    // while it was paging.
    static constexpr int shiftRepeats = 2;
    // Meta key of the company whose inventory the local copy holds.
    static constexpr const char *companyMetaKey = "company_id";

    SyncService(QuorvelApi *api, SyncKeyProvider *keys, QObject *parent = nullptr);
    ~SyncService() override;

    // True once the database is open and the start-up work is done; false after a failure,
    // whose text is then in status().lastError(). Never fails. Overlapping calls share one run.
    QCoro::Task<bool> ensureReady();
    // At the start of a signed-in period: opens the copy stored on this machine (as ensureReady
    // does), so what it holds shows from the start; opens nothing when there is no copy.
    QCoro::Task<void> openStoredCopy();
    // A copy is stored on this machine and not open (yet): its counts and last
    // synchronisation are unknown, not zero.
    static bool storedCopyUnread();
    // The copy is open, its start-up work done, and no synchronisation is writing to it: what
    // it holds now is whole.
    bool isCopySettled() const;
    // At sign-out: closes the local copy, so nothing reads it again until the next user's
    // ensureReady has checked whose copy it is (and rebuilt it for another company). Ends the
    // session at once: a run it started stops at its next wait, without touching the store or
    // asking the platform again, and the next syncParts starts a run of its own; the published
    // status starts again empty and the copy counts as closed. The task ends once the file
    // and the photo work are let go, which the next ensureReady waits for.
    QCoro::Task<void> closeForSignOut();
    // At shut-down: ends the session as a sign-out does and stops the automatic timer, but
    // leaves the store to the shut-down (nothing awaited here).
    void close();
    // Joins a run in progress, except that a full run asked for during an incremental one
    // waits for it and then runs in full. Fails when the parts phase failed.
    QCoro::Task<void> syncParts(bool full = false);

    QCoro::Task<void> startAutoSync();
    QCoro::Task<int> getAutoSyncMinutes();
    QCoro::Task<void> setAutoSyncMinutes(int minutes);

    SyncStatus status() const { return m_status; }
    SearchPreparation preparation() const { return m_preparation; }
    int autoMinutes() const { return m_autoMinutes; }
    bool isSyncRunning() const { return m_run != nullptr; }
    bool isAutoSyncArmed() const { return m_timer.isActive(); }
    int autoSyncIntervalMs() const { return m_timer.interval(); }

Q_SIGNALS:
    void statusChanged(const qv::SyncStatus &status);
    void autoMinutesChanged(int minutes);
    void preparationChanged();

private:
    // A session as a run or check saw it when it started. It has ended once the operator
    // signed out, or once the service is gone while a coroutine of it still waits: nothing of
    // the service is touched after that.
    class Session
    {
    public:
        Session() = default;
        explicit Session(const SyncService *service) : m_service(service), m_value(service->m_session) {}
        bool current() const { return m_service && m_service->m_session == m_value; }
        // Throws SyncSessionEnded once the session has ended.
        void check() const
        {
            if (!current())
                throw SyncSessionEnded();
        }

    private:
        QPointer<const SyncService> m_service;
        quint64 m_value = 0;
    };
    struct Run
    {
        Completion done;
        bool full = false;
        Session session;
        std::exception_ptr error;
    };
    struct Phase;
    struct Pass;

    QCoro::Task<bool> ensureReadyOnce();
    QCoro::Task<void> openWithRecovery(LockedSecret &key, Session session);
    QCoro::Task<void> dropCopyOfOtherCompany(LockedSecret &key, Session session);
    QCoro::Task<void> startupWork(Session session);
    QCoro::Task<void> autoRebuild();
    QCoro::Task<void> execute(std::shared_ptr<Run> run);
    // A phase whose rows all came in answers the failure of its index build, if any (the
    // indexes stay set aside for the next synchronisation or opening).
    QCoro::Task<std::optional<QString>> runPhase(const Phase &phase, bool full, Session session);
    // The phase's passes, repeated while the platform's rows move; builds the table's indexes
    // set aside before it reports the end, and answers the failure of that build.
    QCoro::Task<std::optional<QString>> runPasses(const Phase &phase, std::optional<QString> since, Session session);
    // Builds the indexes set aside of the tables, each on the sorting connection, published as
    // the search's preparation; nothing for a table with none.
    QCoro::Task<void> buildIndexes(QStringList tables, Session session);
    // The rows stored, as known at once: followed for a table set aside, counted (quickly, on
    // a connection of its own) for a table with its indexes; nothing for a table set aside by
    // a build that did not follow its rows.
    QCoro::Task<SearchPreparation> knownCounts(Session session);
    // The rows stored, counted on a connection of its own for the preparation shown meanwhile.
    QCoro::Task<void> countForPreparation(Session session);
    void setPreparation(const SearchPreparation &preparation);
    // The company the open copy belongs to ("company_id"), read once per handle.
    std::optional<QString> copyCompany();
    // One pass over the pages of a phase from since.
    QCoro::Task<Pass> runPass(const Phase &phase, std::optional<QString> since, Session session);
    QCoro::Task<std::optional<QString>> runPartsSync(bool full, Session session);
    QCoro::Task<std::optional<QString>> runVehiclesSync(bool full, Session session);
    // True when both tables were reconciled.
    QCoro::Task<bool> runReconcile(Session session);
    QCoro::Task<qint64> reconcile(QString kind, QString table, QString key, Session session);
    QCoro::Task<void> autoTick();
    void kickImageCache(bool cleanupAfter);
    void rearmAutoTimer();
    void publish(const SyncStatus::Change &change);
    void resetStatus();
    void publishFailure(const QString &text);

    QuorvelApi *m_api;
    SyncKeyProvider *m_keys;
    SyncStatus m_status;
    bool m_ready = false;
    bool m_settled = false; // the start-up work after the opening is done
    std::shared_ptr<Run> m_run;
    QTimer m_timer;
    int m_autoMinutes = 15;
    SharedRun<bool> m_readyRun;
    std::shared_ptr<Completion> m_signingOut; // the last sign-out, done once all is let go
    quint64 m_session = 0;                    // counts sign-outs
    std::optional<QString> m_userCompany;     // the signed-in user's company, read by ensureReady
    std::weak_ptr<LocalDb> m_companyRead;     // the handle m_copyCompany was read from
    std::optional<QString> m_copyCompany;
    SearchPreparation m_preparation;
};

// The text form of a failure as SyncStatus.lastError keeps it ("Exception: ...", ...).
QString failureText(std::exception_ptr error);
// What the operator is told when the search indexes could not be built: what happened and
// what to do, in the application's words and the operator's language (the technical text goes
// to the console).
QString indexBuildFailureText(std::exception_ptr error);
// What the operator is told when a synchronisation (its pages, the reconcile, the opening of
// the copy) failed: what happened and what to do, in the application's words and the operator's
// language (a full disk, the platform unreachable, slow, refusing or answering what cannot be
// read, its rows moving while paged, the copy unreadable).
// The platform's and Qt's own text goes to the console, never here.
QString syncFailureText(std::exception_ptr error);

} // namespace qv
