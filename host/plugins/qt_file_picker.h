#pragma once

#include "platform/file_picker.h"

namespace qv {

// Folder choice through QFileDialog, opened without blocking (never exec()). The caller
// resumes with the choice, or with nothing when cancelled or when the dialog went away.
class QtFilePicker final : public FilePicker
{
public:
    QCoro::Task<std::optional<QString>> getDirectoryPath(QString title, QString initialDirectory) override;
};

} // namespace qv
