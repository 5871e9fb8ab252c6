#pragma once

#include "platform/secure_storage.h"
#include "utils/completion.h"

#include <QString>

#include <functional>
#include <memory>

namespace qv {
class SettingsPreferences;
class KeychainSecureStorage;
} // namespace qv

namespace qv::test {

// Secure storage that forwards to another one, counts the calls and can be told to fail.
class ProxySecureStorage final : public SecureStorage
{
public:
    explicit ProxySecureStorage(std::unique_ptr<SecureStorage> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<SecureResult> read(QString key) override;
    QCoro::Task<SecureResult> write(QString key, QString value) override;
    QCoro::Task<SecureResult> remove(QString key) override;

    int reads = 0, writes = 0, removes = 0;
    bool failReads = false, failWrites = false, failRemoves = false;
    // When set, reads wait for it to complete before they reach the real store (a keychain
    // that is slow to answer).
    std::shared_ptr<Completion> holdReads;
    // Likewise for removals (a keychain slow to forget an entry).
    std::shared_ptr<Completion> holdRemoves;
    SecureStorage &inner() { return *m_inner; }

private:
    std::unique_ptr<SecureStorage> m_inner;
};

// The real preference store (an INI file in the test's private config folder) and the real
// Secret Service (filed under a service name of its own per test process), registered as the
// process's plug-ins.
struct RealPlugins
{
    QString iniPath;
    QString service;
    SettingsPreferences *prefs = nullptr;
    ProxySecureStorage *secure = nullptr;
};

RealPlugins installRealPlugins();
// Drops the registered plug-ins and the preference accessor, so a test can "restart".
void resetApp();

// secret-tool's view of an entry of the given service, or nothing when absent.
std::optional<QString> secretToolLookup(const QString &service, const QString &key);

} // namespace qv::test
