#pragma once

#include "ui/shell/qv_tab.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

class QAction;
class QKeySequence;
class QMenu;
class QWidget;

namespace qv {

// The main window's commands. Every keyboard shortcut is bound exactly once, on the menu
// item's action, so no combination is ambiguous; the shortcut works while the focus is
// anywhere inside the main window. Ctrl stands where macOS has the command key. The items go
// into the application's menu bar (AppMenuBar): Settings and the update check before the
// application menu's Quit, then the File and View menus; they leave it with the owner.
class ShellActions : public QObject
{
    Q_OBJECT

public:
    struct Handlers
    {
        std::function<void(QvTab)> select;
        std::function<void()> refresh;
        std::function<void()> logout;
        std::function<void()> toggleSidebar;
        std::function<void()> checkUpdates;
    };

    // Creates the actions on owner (their shortcut context) and, when the application has its
    // menu bar, the menu items.
    ShellActions(QWidget *owner, Handlers handlers);

    QAction *selectAction(QvTab tab) const { return m_select.at(tab); }
    QAction *refreshAction() const { return m_refresh; }
    QAction *logoutAction() const { return m_logout; }
    QAction *toggleSidebarAction() const { return m_toggle; }
    QAction *checkUpdatesAction() const { return m_checkUpdates; }
    // The application menu's Quit (the host's, for the life of the process; none without it).
    QAction *quitAction() const;
    QList<QAction *> all() const;

private:
    QAction *make(const QKeySequence &keys, std::function<void()> run);
    void retranslate();

    QWidget *m_owner;
    std::map<QvTab, QAction *> m_select;
    QAction *m_refresh;
    QAction *m_logout;
    QAction *m_toggle;
    QAction *m_checkUpdates;
    QMenu *m_fileMenu;
    QMenu *m_viewMenu;
};

} // namespace qv
