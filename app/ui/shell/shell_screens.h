#pragma once

#include "ui/shell/qv_tab.h"

#include <QWidget>

#include <functional>

namespace qv {

// Which screen each tab shows. The dashboard, the print queue and the parts search are built
// in; a tab without a screen of its own shows its page frame with the title only. A screen
// delivered elsewhere installs its builder with setBuilder.
class ShellScreens
{
public:
    using Builder = std::function<QWidget *()>;

    static void setBuilder(QvTab tab, Builder builder);
    static QWidget *build(QvTab tab);
};

// The frame of a tab whose screen is not there: its title and nothing else.
QWidget *buildTitleOnlyScreen(QvTab tab);

} // namespace qv
