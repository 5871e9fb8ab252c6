#include "ui/shell/app_shell.h"

#include "data/notifications/notifications_service.h"
#include "data/sync/sync_service.h"
#include "di/controllers.h"
#include "di/get_it.h"
#include "printing/home_controller.h"
#include "printing/print_run.h"
#include "route/app_pages.h"
#include "route/navigator.h"
#include "sp_util.h"
#include "ui/root/app_menu_bar.h"
#include "ui/screens/notifications/notifications_history_dialog.h"
#include "ui/shell/app_shell_controller.h"
#include "ui/shell/notif_bell.h"
#include "ui/shell/shell_actions.h"
#include "ui/shell/shell_content_area.h"
#include "ui/shell/shell_sidebar.h"
#include "ui/shell/shell_toolbar.h"
#include "ui/shell/status_bar.h"
#include "ui/shell/update_dialogs.h"
#include "ui/shell/update_gate.h"
#include "utils/console.h"
#include "utils/detach.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

std::function<void(QWidget *)> &updateCheck()
{
    static std::function<void(QWidget *)> check;
    return check;
}

QWidget *divider(QWidget *parent, bool vertical)
{
    auto *line = new QWidget(parent);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26);"));
    if (vertical)
        line->setFixedWidth(1);
    else
        line->setFixedHeight(1);
    return line;
}

QWidget *currentContext()
{
    Navigator *nav = Navigator::root();
    return nav ? nav->currentView() : nullptr;
}

QCoro::Task<void> refreshGuarded(QPointer<HomeController> home, QPointer<QObject> context)
{
    try {
        if (home)
            co_await home->apiCallForLabelList(context);
    } catch (const std::exception &e) {
        consoleLine(QStringLiteral("shell"), QStringLiteral("refresh failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> activateQueue(QPointer<HomeController> home, QPointer<QObject> context)
{
    try {
        // Signed in means a stored access token: without one there is nothing to run yet (a
        // later queue screen still starts it).
        const QString token = co_await getToken();
        if (home && !home->isActivated() && !home->isClosed() && !token.isEmpty())
            co_await home->getLoginUserData(context);
    } catch (const std::exception &e) {
        consoleLine(QStringLiteral("shell"), QStringLiteral("print queue start failed: ") + QString::fromUtf8(e.what()));
    }
}

int g_storedLogouts = 0;

QCoro::Task<void> logoutStored()
{
    ++g_storedLogouts;
    try {
        co_await onLogout();
    } catch (const std::exception &e) {
        consoleLine(QStringLiteral("shell"), QStringLiteral("onLogout failed: ") + QString::fromUtf8(e.what()));
    }
    --g_storedLogouts;
}

} // namespace

AppShell::AppShell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qv_shell"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#qv_shell { background: #0B1220; }"));
    setFocusPolicy(Qt::StrongFocus);

    auto &registry = Controllers::instance();
    m_controller = registry.put(std::make_unique<AppShellController>());
    if (!registry.isRegistered<HomeController>()) {
        // A new signed-in period: its print-queue controller, with the print run plugged in.
        PrintRun::attach(registry.put(std::make_unique<HomeController>()));
    }
    // The print queue's dialogs and notices show in the main window, whatever screen is in it.
    registry.find<HomeController>()->setWindowContext(this);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_gate = new UpdateGate([this] { return buildContent(); }, this);
    col->addWidget(m_gate, 1);

    QPointer<AppShellController> ctrl = m_controller;
    ShellActions::Handlers h;
    h.select = [ctrl](QvTab tab) {
        if (ctrl)
            ctrl->select(tab);
    };
    h.refresh = [] { refresh(currentContext()); };
    h.logout = [] { detach(logout()); };
    h.toggleSidebar = [ctrl] {
        if (ctrl)
            ctrl->toggleSidebar();
    };
    h.checkUpdates = [] {
        QWidget *context = currentContext();
        if (context && updateCheck())
            updateCheck()(context);
    };
    m_actions = new ShellActions(this, h);

    // The window's shortcuts need the keyboard focus inside the shell: when the widget holding
    // it goes (a screen rebuilding its body deletes the button just pressed), the shell takes it.
    connect(qApp, &QApplication::focusChanged, this, &AppShell::onFocusChanged);
}

AppShell::~AppShell()
{
    // Before the children go: their focus leaving must not reach a shell being destroyed.
    disconnect(qApp, &QApplication::focusChanged, this, &AppShell::onFocusChanged);
}

QMenuBar *AppShell::menuBar() const { return AppMenuBar::bar(); }

void AppShell::onFocusChanged(QWidget *old, QWidget *now)
{
    // old may be in its destructor: only its chain of parents is looked at, which is intact.
    if (now || !old || !isVisible() || !isActiveWindow() || !isAncestorOf(old))
        return;
    setFocus(Qt::OtherFocusReason);
}

ShellSidebar *AppShell::sidebar() const { return m_sidebar; }
ShellContentArea *AppShell::content() const { return m_content; }
ShellToolbar *AppShell::toolbar() const { return m_toolbar; }
QWidget *AppShell::statusSlot() const { return m_statusSlot; }

QWidget *AppShell::buildContent()
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("qv_shell_content"));
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    QPointer<AppShellController> ctrl = m_controller;
    m_toolbar = new ShellToolbar([](QWidget *context) { refresh(context); },
                                 [ctrl] {
                                     if (ctrl)
                                         ctrl->toggleSidebar();
                                 },
                                 content);
    m_toolbar->bellSlot()->layout()->addWidget(new NotifBell(m_toolbar->bellSlot()));
    col->addWidget(m_toolbar);
    col->addWidget(divider(content, false));

    auto *body = new QHBoxLayout;
    body->setSpacing(0);
    m_sidebar = new ShellSidebar(
        m_controller, [] { detach(logout()); }, content);
    body->addWidget(m_sidebar);
    body->addWidget(divider(content, true));
    m_content = new ShellContentArea(m_controller, content);
    body->addWidget(m_content, 1);
    col->addLayout(body, 1);
    col->addWidget(divider(content, false));
    m_statusSlot = new QWidget(content);
    auto *status = new QHBoxLayout(m_statusSlot);
    status->setContentsMargins(0, 0, 0, 0);
    status->addWidget(new StatusBar(m_statusSlot));
    col->addWidget(m_statusSlot);
    return content;
}

void AppShell::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The print queue runs from sign-in to sign-out, whatever screen is shown: the first
    // showing of the main window of a signed-in period starts it (a controller without a
    // platform client has nothing to run).
    QPointer<AppShell> self(this);
    QTimer::singleShot(0, this, [self] {
        HomeController *home = Controllers::instance().find<HomeController>();
        if (self && home && !home->isActivated() && home->repository())
            detach(activateQueue(home, QPointer<QObject>(self.data())));
    });
    // The copy stored on this machine opens with the main window, so the status bar and the
    // dashboard show what it holds from the start rather than once a screen opens it.
    if (!m_copyOpened) {
        m_copyOpened = true;
        if (auto *sync = getIt().find<SyncService>())
            detach(sync->openStoredCopy());
    }
    // The window's shortcuts work at once.
    if (!focusWidget())
        setFocus(Qt::OtherFocusReason);
}

void AppShell::refresh(QObject *context)
{
    if (auto *home = Controllers::instance().find<HomeController>())
        detach(refreshGuarded(home, context));
}

QCoro::Task<void> AppShell::logout()
{
    // The print queue stops first: its timers stop, its real-time connection closes and its
    // print run hands no further label to a printer (one already being sent ends its send and
    // keeps its outcome); work still in flight inside it sees it closed and drops its results.
    // Only then does the token go.
    Controllers::instance().remove<HomeController>();
    detach(logoutStored());
    try {
        co_await SpUtil::remove(prefs::accessToken.name());
    } catch (const std::exception &e) {
        consoleLine(QStringLiteral("shell"), QStringLiteral("token removal failed: ") + QString::fromUtf8(e.what()));
    }
    // The next user may be of another company: nothing reads this copy until their
    // readiness check. The session ends and the copy counts as closed at once; what still
    // runs on it (an index being built, a search, the checkpoint) is let go on workers while
    // the sign-in screen is shown, and the next readiness check waits for that.
    if (auto *sync = getIt().find<SyncService>())
        detach(sync->closeForSignOut());
    if (auto *notifications = getIt().find<NotificationsService>())
        notifications->resetForSignOut();
    if (Navigator *nav = Navigator::root())
        nav->offAllNamed(QStringLiteral("/LoginScreen"));
}

bool AppShell::isClearingStoredSignIn() { return g_storedLogouts > 0; }

void AppShell::setUpdateCheck(std::function<void(QWidget *)> check) { updateCheck() = std::move(check); }

void AppShell::install()
{
    installUpdateCheck();
    NotifBell::setHistoryOpener([](QWidget *anchor) { openNotificationsHistoryDialog(anchor); });
    AppPages::setShellBuilder([] { return static_cast<QWidget *>(new AppShell); });
}

} // namespace qv
