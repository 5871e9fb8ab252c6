#pragma once

#include "platform/plugin_registry.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

// Outcome of one secure-store call: ok with an optional value (reads), or an error text.
struct SecureResult
{
    bool ok = false;
    std::optional<QString> value;
    QString error;
};

// The operating system's credential store (Keychain on macOS, the Secret Service on Linux).
// Entries are named by key; values never leave this interface in the clear except to the
// caller that asked.
class SecureStorage : public Plugin
{
public:
    static constexpr const char *pluginName = "secure_storage";

    // ok with no value when the entry does not exist.
    virtual QCoro::Task<SecureResult> read(QString key) = 0;
    virtual QCoro::Task<SecureResult> write(QString key, QString value) = 0;
    // Deleting an entry that does not exist succeeds.
    virtual QCoro::Task<SecureResult> remove(QString key) = 0;

    static SecureStorage *current() { return PluginRegistry::instance().get<SecureStorage>(); }
};

} // namespace qv
