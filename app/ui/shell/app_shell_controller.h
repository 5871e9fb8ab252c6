#pragma once

#include "di/base_controller.h"
#include "ui/shell/qv_tab.h"

namespace qv {

// The state of the main window: the selected tab and whether the sidebar is expanded. Lives
// from the first main window until the process ends (logout keeps both).
class AppShellController : public BaseController
{
    Q_OBJECT

public:
    explicit AppShellController(QObject *parent = nullptr) : BaseController(parent) {}

    QvTab tab() const { return m_tab; }
    bool sidebarExpanded() const { return m_sidebarExpanded; }

    // Selects tab (nobody is told when it is the tab already selected); returns tab.
    QvTab select(QvTab tab);
    void toggleSidebar();

Q_SIGNALS:
    void tabChanged(qv::QvTab tab);
    void sidebarExpandedChanged(bool expanded);

private:
    QvTab m_tab = QvTab::home;
    bool m_sidebarExpanded = true;
};

} // namespace qv
