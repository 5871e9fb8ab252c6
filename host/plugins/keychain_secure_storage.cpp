#include "plugins/keychain_secure_storage.h"

#include "plugins/secret_service_default.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace qv {

namespace {

template<typename Job>
void prepare(Job *job, const QString &key)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
}

template<typename Job>
QCoro::Task<QKeychain::Error> run(Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    co_return job->error();
}

#if !defined(Q_OS_MACOS)
// Whether QtKeychain keeps the entries in the Secret Service; on a KDE desktop it prefers KWallet,
// whose entries the Secret Service does not list.
bool entriesInSecretService()
{
    const QByteArray backend = qgetenv("QTKEYCHAIN_BACKEND");
    if (!backend.isEmpty())
        return !backend.startsWith("kwallet");
    const QByteArray session = qgetenv("DESKTOP_SESSION");
    return qgetenv("XDG_CURRENT_DESKTOP") != "KDE" && session != "kde" && session != "kde4"
        && qEnvironmentVariableIsEmpty("KDE_FULL_SESSION");
}
#endif

// True when the entry cannot exist: the desktop has no keyring yet. Answered without QtKeychain,
// which would otherwise reach for the default keyring.
QCoro::Task<bool> nothingKeptYet()
{
#if defined(Q_OS_MACOS)
    co_return false;
#else
    if (!entriesInSecretService())
        co_return false;
    co_return co_await noKeyringYet();
#endif
}

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service)
    : m_service(service.isEmpty() ? QCoreApplication::applicationName() : std::move(service))
{}

QCoro::Task<SecureResult> KeychainSecureStorage::read(QString key)
{
    auto guard = co_await m_lock.lock();
    if (co_await nothingKeptYet())
        co_return SecureResult{true, std::nullopt, {}};
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    prepare(job.get(), key);
    const QKeychain::Error error = co_await run(job.get());
    if (error == QKeychain::NoError)
        co_return SecureResult{true, job->textData(), {}};
    if (error == QKeychain::EntryNotFound)
        co_return SecureResult{true, std::nullopt, {}};
    co_return SecureResult{false, std::nullopt, job->errorString()};
}

QCoro::Task<SecureResult> KeychainSecureStorage::write(QString key, QString value)
{
    auto guard = co_await m_lock.lock();
#if !defined(Q_OS_MACOS)
    // New entries go to the Secret Service's default collection, which must exist first. The
    // desktop's prompt for a new one is shown once: after a dismissal the answer stands.
    const KeyringPrompt prompt = m_keyringDeclined ? KeyringPrompt::never : KeyringPrompt::allowed;
    const DefaultCollection collection = co_await ensureDefaultCollection(prompt);
    switch (collection.state) {
    case DefaultCollection::State::declined:
        m_keyringDeclined = true;
        co_return SecureResult{false, std::nullopt, collection.error};
    case DefaultCollection::State::failed:
        co_return SecureResult{false, std::nullopt, collection.error};
    case DefaultCollection::State::ready:
    case DefaultCollection::State::mended:
        m_keyringDeclined = false;
        break;
    }
#endif
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    prepare(job.get(), key);
    job->setTextData(value);
    const QKeychain::Error error = co_await run(job.get());
    if (error == QKeychain::NoError)
        co_return SecureResult{true, std::nullopt, {}};
    co_return SecureResult{false, std::nullopt, job->errorString()};
}

QCoro::Task<SecureResult> KeychainSecureStorage::remove(QString key)
{
    auto guard = co_await m_lock.lock();
    if (co_await nothingKeptYet())
        co_return SecureResult{true, std::nullopt, {}};
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    prepare(job.get(), key);
    const QKeychain::Error error = co_await run(job.get());
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
        co_return SecureResult{true, std::nullopt, {}};
    co_return SecureResult{false, std::nullopt, job->errorString()};
}

} // namespace qv
