#pragma once

#include "data/local/locked_secret.h"
#include "utils/shared_run.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

class QuorvelApi;
class SecureStorage;

// Obtains the local database's passphrase, issued by the platform for this installation, and
// keeps it with the installation id in the secure store (never in preferences, files or logs).
class SyncKeyProvider
{
public:
    static constexpr const char *keyEntry = "qv_local_db_key_v1";
    static constexpr const char *installIdEntry = "qv_local_install_id_v1";

    // storage: the secure store; nullptr uses the registered one at each call.
    explicit SyncKeyProvider(QuorvelApi *api, SecureStorage *storage = nullptr);

    // The stored passphrase, or a new one from "/sync/key". Overlapping calls share one run,
    // so two first calls never create two installation ids and two keys. It is kept only in
    // locked memory; the texts it passed through here are wiped.
    QCoro::Task<LockedSecret> getOrFetchKey();
    // Forgets the passphrase and the installation id. Never fails.
    QCoro::Task<void> clear();

    // Ends the session (sign-out, shut-down): a fetch started before stops at its next wait
    // and fails with SyncSessionEnded, without writing the store, asking the platform or
    // destroying the database; the next getOrFetchKey starts a fetch of its own.
    void endSession();
    void close() { endSession(); }

    // Asks the platform for the passphrase and stores it; when it differs from a stored one,
    // the database (keyed with the old one) is destroyed. Used by getOrFetchKey.
    QCoro::Task<LockedSecret> refreshFromServer();
    QCoro::Task<LockedSecret> refreshFromServer(quint64 session);

    // "d" + micros + h, where h mixes micros with 64 random bits in unsigned 64-bit arithmetic
    // (x ^ x>>17 ^ x<<13, low 31 bits), so ids made in the same microsecond still differ.
    static QString installIdFrom(qint64 micros, quint64 randomBits);
    // A new id from the application clock and the system's random source.
    static QString randomInstallId();

private:
    QCoro::Task<LockedSecret> getOrFetchKeyOnce(quint64 session);
    QCoro::Task<QString> ensureInstallId(quint64 session);
    QCoro::Task<std::optional<QString>> read(QString name, quint64 session);
    QCoro::Task<void> write(QString name, QString value, quint64 session);
    SecureStorage *storage() const;
    // Throws SyncSessionEnded when session has ended.
    void checkSession(quint64 session) const;

    QuorvelApi *m_api;
    SecureStorage *m_storage;
    SharedRun<LockedSecret> m_run;
    quint64 m_session = 0; // counts ended sessions
};

} // namespace qv
