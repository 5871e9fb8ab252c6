/*
 * Supplies the passphrase of the local database: from the secure store when it is there, otherwise
 * from the platform, which is asked with a lasting installation id. getOrFetchKey joins
 * overlapping callers into one run, and that run goes through read, refreshFromServer and write.
 * Each of these carries the session number it started with and compares it with m_session around
 * its waits, so endSession stops old runs by raising that number.
 */
#include "data/sync/sync_key_provider.h"

#include "data/data_errors.h"
#include "data/local/local_db.h"
#include "data/network/quorvel_api.h"
#include "data/network/reply_envelope.h"
#include "data/sync/sync_service.h"
#include "platform/preferences.h"
#include "platform/secure_storage.h"
#include "utils/clock.h"
#include "utils/json_reader.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>

namespace qv {

namespace {

QString entry(const char *name) { return QString::fromLatin1(name); }

[[noreturn]] void storeFailed(const SecureResult &result)
{
    throw DataException(QStringLiteral("Secure storage failed: ") + result.error);
}

} // namespace

SyncKeyProvider::SyncKeyProvider(QuorvelApi *api, SecureStorage *storage) : m_api(api), m_storage(storage) {}

SecureStorage *SyncKeyProvider::storage() const
{
    // Looked up at each call, so a store registered after construction is still found.
    SecureStorage *store = m_storage ? m_storage : SecureStorage::current();
    if (!store)
        throw StateError(QStringLiteral("No secure storage is registered"));
    return store;
}

QString SyncKeyProvider::installIdFrom(qint64 micros, quint64 randomBits)
{
    // With micros 1 and randomBits 0, x is 1, the right shift gives 0 and the left shift 8192, so
    // h is 8193 and the id "d18193".
    const quint64 x = quint64(micros) ^ randomBits;
    const quint64 h = (x ^ (x >> 17) ^ (x << 13)) & 2147483647ULL;
    return QStringLiteral("d%1%2").arg(micros).arg(h);
}

QString SyncKeyProvider::randomInstallId()
{
    // The clock gives milliseconds, so ids made within the same one share this part and differ
    // through the random bits.
    const qint64 micros = Clock::instance().nowUtc().toMSecsSinceEpoch() * 1000;
    return installIdFrom(micros, QRandomGenerator::system()->generate64());
}

void SyncKeyProvider::endSession()
{
    // From here on checkSession throws for runs that hold the old number.
    ++m_session;
    // The fetch under way keeps its own shared state; the next call does not join it.
    m_run = SharedRun<LockedSecret>();
}

void SyncKeyProvider::checkSession(quint64 session) const
{
    if (session != m_session)
        throw SyncSessionEnded();
}

QCoro::Task<LockedSecret> SyncKeyProvider::getOrFetchKey()
{
    // Taken before the wait: read afterwards, it would match the new session and the check below
    // would prove nothing.
    const quint64 session = m_session;
    const std::function<QCoro::Task<LockedSecret>()> start = [this, session] { return getOrFetchKeyOnce(session); };
    const LockedSecret key = co_await m_run.join(start);
    // A fetch of an ended session never hands its key into the next one.
    checkSession(session);
    co_return key;
}

QCoro::Task<LockedSecret> SyncKeyProvider::getOrFetchKeyOnce(quint64 session)
{
    std::optional<QString> stored = co_await read(entry(keyEntry), session);
    // An empty stored text counts as no key and leads to a fetch.
    if (stored && !stored->isEmpty())
        co_return LockedSecret(std::move(*stored));
    co_return co_await refreshFromServer(session);
}

QCoro::Task<LockedSecret> SyncKeyProvider::refreshFromServer() { return refreshFromServer(m_session); }

QCoro::Task<LockedSecret> SyncKeyProvider::refreshFromServer(quint64 session)
{
    // The id is stored before the request, so a retry after a failed request sends the same id.
    const QString installId = co_await ensureInstallId(session);
    QJsonObject body;
    body.insert(QStringLiteral("install_id"), installId);
    QString text = co_await m_api->loadPostData(QStringLiteral("/sync/key"), body);
    checkSession(session);

    QByteArray bytes = text.toUtf8();
    // Wiped before parsing, so a reply that is refused further down leaves no copy in these
    // buffers.
    LockedSecret::wipe(text);
    const std::optional<QJsonObject> reply = json::parseObject(bytes);
    LockedSecret::wipe(bytes);
    if (!reply)
        throw DataException(QStringLiteral("The sync key reply is not a JSON object"));
    if (!ReplyEnvelope::isSuccess(*reply)) {
        const QString message = ReplyEnvelope::message(*reply);
        throw DataException(message.isEmpty() ? QStringLiteral("Sync key request failed") : message);
    }
    const std::optional<QJsonObject> data = json::optObject(*reply, QStringLiteral("data"));
    // A missing "data", a missing "key" and an empty key all end up as the empty text and share
    // one error.
    QString issued = data ? json::optString(*data, QStringLiteral("key")).value_or(QString()) : QString();
    if (issued.isEmpty())
        throw DataException(QStringLiteral("Server returned empty sync key"));
    const LockedSecret key(issued);
    // The text is kept for the secure store, and wiped however this ends.
    const auto wipeIssued = qScopeGuard([&issued] { LockedSecret::wipe(issued); });

    // Has to come before the write, which replaces the entry; read afterwards, the old key would
    // equal the new one.
    std::optional<QString> previous = co_await read(entry(keyEntry), session);
    // With nothing stored before, replaced is false and the database is left alone.
    const bool replaced = previous && LockedSecret(std::move(*previous)) != key;
    // Written before the database is destroyed: if the write fails, the old key and the database
    // it opens both remain.
    co_await write(entry(keyEntry), issued, session);
    if (replaced) {
        // The database is keyed with the old passphrase: it is rebuilt by the next sync.
        co_await LocalDb::destroy();
    }
    co_return key;
}

QCoro::Task<QString> SyncKeyProvider::ensureInstallId(quint64 session)
{
    const std::optional<QString> stored = co_await read(entry(installIdEntry), session);
    if (stored && !stored->isEmpty())
        co_return *stored;
    const QString id = randomInstallId();
    // The id is returned only once it is stored; a failed write throws, so no request goes out
    // with an id that would be lost.
    co_await write(entry(installIdEntry), id, session);
    co_return id;
}

QCoro::Task<std::optional<QString>> SyncKeyProvider::read(QString name, quint64 session)
{
    checkSession(session);
    SecureStorage *store = storage();
    const SecureResult result = co_await store->read(name);
    // The session may have ended during the wait, so the result is looked at only after this
    // check.
    checkSession(session);
    if (!result.ok)
        storeFailed(result);
    // A value in the secure store wins, even an empty one; the preferences are consulted only when
    // it has none.
    if (result.value)
        co_return result.value;

    // An earlier version kept the entry in the preference store: move it.
    Preferences *prefs = Preferences::current();
    if (!prefs || !prefs->contains(name))
        co_return std::nullopt;
    const QVariant legacy = prefs->value(name);
    // An entry of another type is ignored and left where it is.
    if (legacy.typeId() != QMetaType::QString)
        co_return std::nullopt;
    const QString value = legacy.toString();
    // Copied first and removed second: if the write throws, the old entry is still there for the
    // next read.
    co_await write(name, value, session);
    prefs->remove(name);
    prefs->sync();
    co_return value;
}

QCoro::Task<void> SyncKeyProvider::write(QString name, QString value, quint64 session)
{
    checkSession(session);
    SecureStorage *store = storage();
    const SecureResult result = co_await store->write(name, value);
    // Throws even when the store has finished writing, so a run of an ended session goes no
    // further.
    checkSession(session);
    if (!result.ok)
        storeFailed(result);
}

QCoro::Task<void> SyncKeyProvider::clear()
{
    try {
        SecureStorage *store = storage();
        for (const char *name : {keyEntry, installIdEntry}) {
            const SecureResult result = co_await store->remove(entry(name));
            // The first failed removal ends the loop, so a failure on the key leaves the
            // installation id in the store too.
            if (!result.ok)
                break;
        }
    } catch (const std::exception &) {
        // Forgetting never fails; the next fetch overwrites what stayed.
    }
    // The old preference entries have to go as well, or the next read would move them back into
    // the secure store.
    if (Preferences *prefs = Preferences::current()) {
        prefs->remove(entry(keyEntry));
        prefs->remove(entry(installIdEntry));
        prefs->sync();
    }
}

} // namespace qv
