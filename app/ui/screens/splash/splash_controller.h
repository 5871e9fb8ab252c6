#pragma once

#include "di/base_controller.h"

#include <QCoroTask>

namespace qv {

// Decides where the operator goes from the splash screen.
class SplashController : public BaseController
{
    Q_OBJECT

public:
    explicit SplashController(QObject *parent = nullptr);

    // On the first launch ("is_first_time", default true) clears any stored sign-in data and
    // writes "is_first_time" false; one second later replaces the navigation stack with
    // "/HomeScreen" when a signed-in user is stored, else with "/LoginScreen". The clean-up is
    // finished before the stored user is read, so data of an earlier installation never lets
    // the operator in.
    QCoro::Task<void> navigateToNextScreen();

    // The pause before deciding (1000 ms; tests shorten it).
    static void setDelayMs(int ms);
    static int delayMs();
};

} // namespace qv
