#pragma once

#include "platform/plugin_registry.h"

#include <QString>

namespace qv {

// The application's folders: temporary, documents and application support (application data).
// Falls back to QStandardPaths when the host registered no implementation.
class AppDirectories : public Plugin
{
public:
    static constexpr const char *pluginName = "app_directories";

    virtual QString temporary() const = 0;
    virtual QString documents() const = 0;
    virtual QString applicationSupport() const = 0;

    // The registered folders, or the QStandardPaths ones.
    static const AppDirectories &current();
};

class StandardAppDirectories final : public AppDirectories
{
public:
    QString temporary() const override;
    QString documents() const override;
    QString applicationSupport() const override;
};

} // namespace qv
