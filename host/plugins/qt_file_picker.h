#pragma once

#include "platform/file_picker.h"

namespace qv {

// Folder choice through QFileDialog, opened without blocking (never exec()).
class QtFilePicker final : public FilePicker
{
public:
    QCoro::Task<std::optional<QString>> getDirectoryPath(QString title, QString initialDirectory) override;
};

} // namespace qv
