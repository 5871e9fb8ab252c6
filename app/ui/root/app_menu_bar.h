#pragma once

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

namespace qv {

// The application's menu bar, which the host program owns for the life of the process. Its
// application menu ("DA Vezuvedi") always ends with the system's own Quit item (Ctrl+Q, the
// quit role), so the operator can quit from every screen, the login screen included. The main
// window's shell puts its own items before Quit and its menus after the application menu while
// it exists (they go with it).
class AppMenuBar
{
public:
    // Makes bar the application's menu bar: adds the application menu with Quit, which runs quit.
    // The Quit shortcut works while bar's window is active, wherever the keyboard focus is.
    static void install(QMenuBar *bar, std::function<void()> quit);

    // Nothing until the host installed one (or after it went).
    static QMenuBar *bar();
    static QMenu *applicationMenu();
    static QAction *quitAction();
};

} // namespace qv
