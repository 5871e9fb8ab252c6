#pragma once

#include "platform/plugin_registry.h"

#include <QVariant>

namespace qv {

// The key-value preference store. Reads are answered from memory; writes are applied in the
// order they are issued.
class Preferences : public Plugin
{
public:
    static constexpr const char *pluginName = "preferences";

    virtual QVariant value(const QString &key) const = 0;
    virtual bool contains(const QString &key) const = 0;
    virtual bool setValue(const QString &key, const QVariant &value) = 0;
    virtual bool remove(const QString &key) = 0;
    virtual bool sync() = 0;

    // The registered store, or nullptr before the host registered one.
    static Preferences *current() { return PluginRegistry::instance().get<Preferences>(); }
};

} // namespace qv
