#pragma once

#include "platform/secure_storage.h"
#include "utils/async_mutex.h"

namespace qv {

// Secure storage over QtKeychain: the macOS Keychain, or the Secret Service on Linux.
// The plaintext fallback stays off: a secret is never written to a file. Calls run one at a
// time, so writes reach the store in the order they were issued.
// On Linux the desktop is asked for a new keyring only by a write, and only once: once its prompt
// was dismissed, later writes fail with the same error without asking again (a keyring the
// operator makes meanwhile is used). Reads and deletions never ask: with no keyring at all there
// is nothing to read or delete.
class KeychainSecureStorage final : public SecureStorage
{
public:
    // service: the name the entries are filed under (the application's name by default).
    explicit KeychainSecureStorage(QString service = QString());

    QCoro::Task<SecureResult> read(QString key) override;
    QCoro::Task<SecureResult> write(QString key, QString value) override;
    QCoro::Task<SecureResult> remove(QString key) override;

    QString service() const { return m_service; }

private:
    QString m_service;
    AsyncMutex m_lock;
    bool m_keyringDeclined = false;
};

} // namespace qv
