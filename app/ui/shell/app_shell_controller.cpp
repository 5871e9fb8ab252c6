#include "ui/shell/app_shell_controller.h"

namespace qv {

QString tabTitleKey(QvTab tab)
{
    switch (tab) {
    case QvTab::home:
        return QStringLiteral("nav.home");
    case QvTab::queue:
        return QStringLiteral("nav.queue");
    case QvTab::backups:
        return QStringLiteral("nav.backups");
    case QvTab::parts:
        return QStringLiteral("nav.parts");
    case QvTab::vehicles:
        return QStringLiteral("nav.vehicles");
    case QvTab::templates:
        return QStringLiteral("nav.templates");
    case QvTab::history:
        return QStringLiteral("nav.history");
    case QvTab::stats:
        return QStringLiteral("nav.stats");
    case QvTab::settings:
        return QStringLiteral("settings.title");
    }
    return {};
}

QvTab AppShellController::select(QvTab tab)
{
    if (tab != m_tab) {
        m_tab = tab;
        Q_EMIT tabChanged(tab);
    }
    return tab;
}

void AppShellController::toggleSidebar()
{
    m_sidebarExpanded = !m_sidebarExpanded;
    Q_EMIT sidebarExpandedChanged(m_sidebarExpanded);
}

} // namespace qv
