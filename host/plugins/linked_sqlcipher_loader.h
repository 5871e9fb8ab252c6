#pragma once

#include "platform/sqlcipher_loader.h"

namespace qv {

// SQLCipher is linked into the process (the application library links libsqlcipher); this
// checks that its functions can be resolved from the running process.
class LinkedSqlcipherLoader final : public SqlcipherLoader
{
public:
    bool ensureLoaded() override;
    QString version() const override;
};

} // namespace qv
