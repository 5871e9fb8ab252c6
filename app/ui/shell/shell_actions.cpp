#include "ui/shell/shell_actions.h"

#include "i18n/app_translations.h"
#include "ui/root/app_menu_bar.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace qv {

namespace {

QKeySequence ctrl(int key) { return QKeySequence(Qt::CTRL | key); }

} // namespace

ShellActions::ShellActions(QWidget *owner, Handlers h) : QObject(owner), m_owner(owner)
{
    static const int digits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_7, Qt::Key_8};
    for (int i = 0; i < 8; ++i) {
        const QvTab tab = kAllTabs[size_t(i)];
        m_select[tab] = make(ctrl(digits[i]), [h, tab] {
            if (h.select)
                h.select(tab);
        });
    }
    m_select[QvTab::settings] = make(ctrl(Qt::Key_Comma), [h] {
        if (h.select)
            h.select(QvTab::settings);
    });
    m_refresh = make(ctrl(Qt::Key_R), h.refresh);
    m_logout = make(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L), h.logout);
    m_toggle = make(ctrl(Qt::Key_B), h.toggleSidebar);
    m_checkUpdates = make(QKeySequence(), h.checkUpdates);
    m_select[QvTab::settings]->setMenuRole(QAction::PreferencesRole);

    // The menus are the owner's: they leave the menu bar when it goes.
    m_fileMenu = new QMenu(owner);
    m_fileMenu->addAction(m_refresh);
    m_fileMenu->addAction(m_logout);
    m_viewMenu = new QMenu(owner);
    for (int i = 0; i < 8; ++i)
        m_viewMenu->addAction(m_select[kAllTabs[size_t(i)]]);
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(m_toggle);

    if (QMenuBar *bar = AppMenuBar::bar()) {
        // The application menu: Settings, then the update check as its own group, then the
        // system's items (Quit) as the last group.
        if (QMenu *app = AppMenuBar::applicationMenu()) {
            auto separator = [owner] {
                auto *s = new QAction(owner);
                s->setSeparator(true);
                return s;
            };
            QAction *quit = AppMenuBar::quitAction();
            app->insertActions(quit, {m_select[QvTab::settings], separator(), m_checkUpdates, separator()});
        }
        bar->addMenu(m_fileMenu);
        bar->addMenu(m_viewMenu);
    }

    onLanguageChanged(this, [this] { retranslate(); });
}

QAction *ShellActions::quitAction() const { return AppMenuBar::quitAction(); }

QAction *ShellActions::make(const QKeySequence &keys, std::function<void()> run)
{
    auto *action = new QAction(m_owner);
    action->setShortcut(keys);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_owner->addAction(action);
    connect(action, &QAction::triggered, this, [run = std::move(run)] {
        if (run)
            run();
    });
    return action;
}

QList<QAction *> ShellActions::all() const
{
    QList<QAction *> out;
    for (const auto &[tab, a] : m_select)
        out.append(a);
    out << m_refresh << m_logout << m_toggle << m_checkUpdates;
    return out;
}

void ShellActions::retranslate()
{
    for (const auto &[tab, a] : m_select)
        a->setText(trKey(tabTitleKey(tab)));
    m_checkUpdates->setText(trKey(QStringLiteral("menu.app.check_updates")));
    m_fileMenu->setTitle(trKey(QStringLiteral("menu.file")));
    m_refresh->setText(trKey(QStringLiteral("menu.file.refresh")));
    m_logout->setText(trKey(QStringLiteral("menu.file.logout")));
    m_viewMenu->setTitle(trKey(QStringLiteral("menu.view")));
    m_toggle->setText(trKey(QStringLiteral("menu.view.toggle_sidebar")));
}

} // namespace qv
