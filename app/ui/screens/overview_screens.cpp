#include "ui/screens/overview_screens.h"

#include "ui/screens/history/history_view.h"
#include "ui/screens/stats/stats_view.h"
#include "ui/screens/templates/templates_view.h"
#include "ui/shell/shell_screens.h"

namespace qv {

void installOverviewScreens()
{
    ShellScreens::setBuilder(QvTab::templates, [] { return static_cast<QWidget *>(new TemplatesView); });
    ShellScreens::setBuilder(QvTab::history, [] { return static_cast<QWidget *>(new HistoryView); });
    ShellScreens::setBuilder(QvTab::stats, [] { return static_cast<QWidget *>(new StatsView); });
}

} // namespace qv
