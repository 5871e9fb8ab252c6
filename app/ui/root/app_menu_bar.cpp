#include "ui/root/app_menu_bar.h"

#include "i18n/app_translations.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

namespace qv {

namespace {

QPointer<QMenuBar> g_bar;
QPointer<QMenu> g_appMenu;
QPointer<QAction> g_quit;

} // namespace

void AppMenuBar::install(QMenuBar *bar, std::function<void()> quit)
{
    g_bar = bar;
    g_appMenu = bar->addMenu(QStringLiteral("DA Vezuvedi"));
    auto *action = new QAction(bar);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    action->setShortcutContext(Qt::WindowShortcut);
    action->setMenuRole(QAction::QuitRole);
    QObject::connect(action, &QAction::triggered, bar, [quit = std::move(quit)] {
        if (quit)
            quit();
    });
    g_appMenu->addAction(action);
    g_quit = action;
    onLanguageChanged(action, [action] { action->setText(trKey(QStringLiteral("menu.app.quit"))); });
}

QMenuBar *AppMenuBar::bar() { return g_bar; }
QMenu *AppMenuBar::applicationMenu() { return g_appMenu; }
QAction *AppMenuBar::quitAction() { return g_quit; }

} // namespace qv
