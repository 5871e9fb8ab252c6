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

} // namespace

KeychainSecureStorage::KeychainSecureStorage(QString service)
    : m_service(service.isEmpty() ? QCoreApplication::applicationName() : std::move(service))
{}

QCoro::Task<SecureResult> KeychainSecureStorage::read(QString key)
{
    auto guard = co_await m_lock.lock();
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
    // New entries go to the Secret Service's default collection, which must exist first.
    const DefaultCollection collection = co_await ensureDefaultCollection();
    if (collection.state == DefaultCollection::State::failed)
        co_return SecureResult{false, std::nullopt, collection.error};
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
    std::unique_ptr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    prepare(job.get(), key);
    const QKeychain::Error error = co_await run(job.get());
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound)
        co_return SecureResult{true, std::nullopt, {}};
    co_return SecureResult{false, std::nullopt, job->errorString()};
}

} // namespace qv
