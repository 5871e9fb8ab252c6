#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

class Preferences;
class SecureStorage;

// The process-wide preference accessor. Made ready once at start-up by getInstance(); until
// then reads give the caller's default and writes are dropped (no result).
//
// The two sign-in entries "access_token" and "login_user" are kept in the secure credential
// store behind the same operations: reads come from an in-memory copy loaded at start, writes
// change that copy at once and then the secure entry; the preference store never holds them.
class SpUtil
{
public:
    static QCoro::Task<SpUtil *> getInstance();
    static bool isReady();

    static QString getString(const QString &key, const QString &defValue = QString());
    static QCoro::Task<std::optional<bool>> putString(QString key, QString value);
    static bool getBool(const QString &key, bool defValue);
    static QCoro::Task<std::optional<bool>> putBool(QString key, bool value);
    static QCoro::Task<std::optional<bool>> remove(QString key);

    // Removes key from the preference store and from the secure credential store.
    static QCoro::Task<std::optional<bool>> removeEverywhere(QString key);

    static bool isSignInKey(const QString &key);
    // Why the last write of a sign-in entry did not reach the secure store (empty when it did).
    static QString secureStoreError();

    // Forgets the accessor so a test can make it ready again.
    static void resetForTests();

private:
    SpUtil() = default;
    QCoro::Task<void> loadSignInEntries();
    QCoro::Task<void> retryPendingDeletes();
    QCoro::Task<bool> removeSecure(const QString &key);
    void markPendingDelete(const QString &key, bool pending);
    QStringList pendingDeletes() const;

    Preferences *m_prefs = nullptr;
    SecureStorage *m_secure = nullptr;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_loginUser;
    // Keys whose secure entry could not be deleted even when retried at start: never read.
    QStringList m_undeletable;
    QString m_secureError;
};

} // namespace qv
