#include "plugins/linked_sqlcipher_loader.h"

#include <dlfcn.h>

namespace qv {

bool LinkedSqlcipherLoader::ensureLoaded()
{
    return dlsym(RTLD_DEFAULT, "sqlite3_key") != nullptr && dlsym(RTLD_DEFAULT, "sqlite3_open_v2") != nullptr;
}

QString LinkedSqlcipherLoader::version() const
{
    using VersionFn = const char *(*)();
    auto fn = reinterpret_cast<VersionFn>(dlsym(RTLD_DEFAULT, "sqlite3_libversion"));
    return fn ? QString::fromLatin1(fn()) : QString();
}

} // namespace qv
