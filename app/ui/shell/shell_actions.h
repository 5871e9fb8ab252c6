#pragma once

#include "ui/shell/qv_tab.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>

class QAction;
class QKeySequence;
class QMenu;
class QMenuBar;
class QWidget;

namespace qv {

// The main window's commands. Every keyboard shortcut is bound exactly once, on the menu
// item's action, so no combination is ambiguous; the shortcut works while the focus is
// anywhere inside the main window. Ctrl stands where macOS has the command key.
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
        std::function<void()> quit;
    };

    // Creates the actions on owner (their shortcut context) and the menu bar's menus.
    ShellActions(QWidget *owner, QMenuBar *menuBar, Handlers handlers);

    QAction *selectAction(QvTab tab) const { return m_select.at(tab); }
    QAction *refreshAction() const { return m_refresh; }
    QAction *logoutAction() const { return m_logout; }
    QAction *toggleSidebarAction() const { return m_toggle; }
    QAction *checkUpdatesAction() const { return m_checkUpdates; }
    QAction *quitAction() const { return m_quit; }
    QList<QAction *> all() const;

private:
    QAction *make(const QKeySequence &keys, std::function<void()> run);
    void retranslate();

    QWidget *m_owner;
    QMenuBar *m_menuBar;
    std::map<QvTab, QAction *> m_select;
    QAction *m_refresh;
    QAction *m_logout;
    QAction *m_toggle;
    QAction *m_checkUpdates;
    QAction *m_quit;
    QMenu *m_appMenu;
    QMenu *m_fileMenu;
    QMenu *m_viewMenu;
};

} // namespace qv
