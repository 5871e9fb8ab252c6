#include "ui/shell/shell_screens.h"

#include "i18n/app_translations.h"
#include "ui/design/qv_page_frame.h"
#include "ui/screens/backups/backups_view.h"
#include "ui/screens/dashboard/dashboard_view.h"
#include "ui/screens/parts/parts_view.h"
#include "ui/screens/queue/home_queue_view.h"
#include "ui/screens/settings/settings_view.h"
#include "ui/screens/vehicles/vehicles_view.h"

#include <map>

namespace qv {

namespace {

std::map<QvTab, ShellScreens::Builder> &builders()
{
    static std::map<QvTab, ShellScreens::Builder> table{
        {QvTab::home, [] { return static_cast<QWidget *>(new DashboardView); }},
        {QvTab::queue, [] { return static_cast<QWidget *>(new HomeQueueView); }},
        {QvTab::backups, [] { return static_cast<QWidget *>(new BackupsView); }},
        {QvTab::parts, [] { return static_cast<QWidget *>(new PartsView); }},
        {QvTab::vehicles, [] { return static_cast<QWidget *>(new VehiclesView); }},
        {QvTab::settings, [] { return static_cast<QWidget *>(new SettingsView); }},
    };
    return table;
}

} // namespace

void ShellScreens::setBuilder(QvTab tab, Builder builder) { builders()[tab] = std::move(builder); }

QWidget *ShellScreens::build(QvTab tab)
{
    auto it = builders().find(tab);
    QWidget *screen = (it != builders().end() && it->second) ? it->second() : buildTitleOnlyScreen(tab);
    screen->setProperty("qv_tab", int(tab));
    return screen;
}

QWidget *buildTitleOnlyScreen(QvTab tab)
{
    auto *frame = new QvPageFrame(trKey(tabTitleKey(tab)));
    frame->setObjectName(QStringLiteral("qv_title_only_screen"));
    frame->setChild(new QWidget);
    return frame;
}

} // namespace qv
