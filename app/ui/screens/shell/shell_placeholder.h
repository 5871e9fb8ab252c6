#pragma once

#include "ui/design/qv_backdrop.h"

namespace qv {

// Stands for the main window ("/HomeScreen", "/SettingsScreen") until its shell is installed
// through AppPages::setShellBuilder: the backdrop with the wordmark.
class ShellPlaceholder : public QvBackdrop
{
    Q_OBJECT

public:
    explicit ShellPlaceholder(QWidget *parent = nullptr);
};

} // namespace qv
