#include "ui/screens/splash/splash_controller.h"

#include "route/navigator.h"
#include "utils/shared_pref_utils.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace qv {

namespace {
int g_delayMs = 1000;

// Waits ms on the event loop, or until owner is destroyed, whichever comes first; answers
// whether the time ran out. A controller closed early (the window shut during the pause)
// ends the wait at once, so no paused coroutine outlives it.
class PauseUnlessDestroyed
{
public:
    PauseUnlessDestroyed(QObject *owner, int ms) : m_state(std::make_shared<State>())
    {
        m_state->owner = owner;
        m_state->ms = ms;
    }

    bool await_ready() const noexcept { return m_state->owner.isNull(); }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        // Resumed directly, not through a queued call: at shutdown no event loop may run again.
        const std::shared_ptr<State> state = m_state;
        state->destroyed = QObject::connect(state->owner.data(), &QObject::destroyed, [waiting] { waiting.resume(); });
        QTimer::singleShot(state->ms, state->owner.data(), [state, waiting] {
            state->elapsed = true;
            QObject::disconnect(state->destroyed);
            waiting.resume();
        });
    }
    bool await_resume() const noexcept { return m_state->elapsed; }

private:
    struct State
    {
        QPointer<QObject> owner;
        int ms = 0;
        bool elapsed = false;
        QMetaObject::Connection destroyed;
    };
    std::shared_ptr<State> m_state; // shared: the compiler may copy the awaiter
};

} // namespace

void SplashController::setDelayMs(int ms) { g_delayMs = ms; }
int SplashController::delayMs() { return g_delayMs; }

SplashController::SplashController(QObject *parent) : BaseController(parent) {}

QCoro::Task<void> SplashController::navigateToNextScreen()
{
    QPointer<SplashController> self(this);
    std::optional<QCoro::Task<void>> cleanUp;
    if (getIsFirsTime()) {
        cleanUp.emplace(onLogout()); // starts at once
        setIsFirsTime();
    }
    PauseUnlessDestroyed pause(this, g_delayMs);
    if (!co_await pause)
        co_return; // the controller is gone: nothing is decided
    if (cleanUp)
        co_await std::move(*cleanUp);
    const std::optional<LoginModel> user = co_await getUser();
    if (!self)
        co_return;
    if (Navigator *nav = Navigator::root())
        nav->offAllNamed(user ? u"/HomeScreen"_qs : u"/LoginScreen"_qs);
}

} // namespace qv
