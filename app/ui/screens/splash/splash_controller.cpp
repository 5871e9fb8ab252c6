#include "ui/screens/splash/splash_controller.h"

#include "route/navigator.h"
#include "utils/shared_pref_utils.h"

#include <QCoroTimer>
#include <QPointer>

#include <chrono>
#include <optional>

namespace qv {

namespace {
int g_delayMs = 1000;
}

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
    co_await QCoro::sleepFor(std::chrono::milliseconds(g_delayMs));
    if (cleanUp)
        co_await std::move(*cleanUp);
    const std::optional<LoginModel> user = co_await getUser();
    if (!self)
        co_return;
    if (Navigator *nav = Navigator::root())
        nav->offAllNamed(user ? u"/HomeScreen"_qs : u"/LoginScreen"_qs);
}

} // namespace qv
