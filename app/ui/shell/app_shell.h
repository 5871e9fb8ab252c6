#pragma once

#include "ui/shell/app_shell_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QMenuBar;

namespace qv {

class ShellActions;
class ShellContentArea;
class ShellSidebar;
class ShellToolbar;
class UpdateGate;

// The main window of a signed-in operator (routes "/HomeScreen" and "/SettingsScreen"): menu
// bar, toolbar, sidebar, the screen of the selected tab and the status bar's slot. Building
// it registers the one AppShellController of the process and the HomeController of the
// signed-in period (the registered ones are kept).
class AppShell : public QWidget
{
    Q_OBJECT

public:
    explicit AppShell(QWidget *parent = nullptr);
    ~AppShell() override;

    AppShellController *controller() const { return m_controller; }
    ShellActions *actions() const { return m_actions; }
    ShellSidebar *sidebar() const;
    ShellContentArea *content() const;
    ShellToolbar *toolbar() const;
    // The application's menu bar, which holds the shell's menus while it exists (AppMenuBar).
    QMenuBar *menuBar() const;
    // Where the status bar goes (empty until one is installed).
    QWidget *statusSlot() const;
    // Between the menu bar and the rest: while an update is forced it shows the forced screen
    // and the toolbar, sidebar, content and status bar are gone (the accessors give nullptr).
    UpdateGate *updateGate() const { return m_gate; }

    // Fetches newly queued labels through the registered HomeController (nothing without
    // one); context receives the failure notice. Never changes the selected tab.
    static void refresh(QObject *context);
    // Signs out: clears the stored sign-in, removes "access_token", ends the print-queue
    // controller and replaces the navigation with "/LoginScreen".
    static QCoro::Task<void> logout();
    // Whether the stored sign-in that a logout clears (started without waiting) is still
    // being cleared.
    static bool isClearingStoredSignIn();

    // The update check the application menu runs, given the current context (installed by the
    // update prompts; nothing until then).
    static void setUpdateCheck(std::function<void(QWidget *)> check);
    // Makes this the view of the main-window routes.
    static void install();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildContent();
    void onFocusChanged(QWidget *old, QWidget *now);

    QPointer<AppShellController> m_controller;
    UpdateGate *m_gate;
    QPointer<ShellToolbar> m_toolbar;
    QPointer<ShellSidebar> m_sidebar;
    QPointer<ShellContentArea> m_content;
    ShellActions *m_actions;
    QPointer<QWidget> m_statusSlot;
    bool m_copyOpened = false; // the stored copy was asked to open at the first showing
};

} // namespace qv
