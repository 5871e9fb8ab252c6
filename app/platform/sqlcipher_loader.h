#pragma once

#include "platform/plugin_registry.h"

#include <QString>

namespace qv {

// Makes the SQLCipher library available to the process. The application resolves the SQLite C
// functions of SQLCipher from the running process; the host only makes sure it is there.
class SqlcipherLoader : public Plugin
{
public:
    static constexpr const char *pluginName = "sqlcipher_loader";

    // True when the SQLCipher functions (sqlite3_key among them) can be found in the process.
    virtual bool ensureLoaded() = 0;
    // The library's version text ("4.x.y community"), empty when not loaded.
    virtual QString version() const = 0;

    static SqlcipherLoader *current() { return PluginRegistry::instance().get<SqlcipherLoader>(); }
};

} // namespace qv
