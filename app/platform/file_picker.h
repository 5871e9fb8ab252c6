#pragma once

#include "platform/plugin_registry.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qv {

// The system's file and folder chooser. It opens without blocking the event loop and completes
// when the operator chose or cancelled.
class FilePicker : public Plugin
{
public:
    static constexpr const char *pluginName = "file_picker";

    // A folder the operator chose, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> getDirectoryPath(QString title, QString initialDirectory) = 0;

    static FilePicker *current() { return PluginRegistry::instance().get<FilePicker>(); }
};

} // namespace qv
