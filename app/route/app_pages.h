#pragma once

#include "route/navigator.h"

namespace qv {

// The route table, in order: "/" the splash, "/LoginScreen" the login, "/HomeScreen" and
// "/SettingsScreen" the main window (the same view).
class AppPages
{
public:
    static QString initialRoute() { return QStringLiteral("/"); }
    static QList<QPair<QString, RouteBuilder>> routes();

    // The view of "/HomeScreen" and "/SettingsScreen". The main-window shell installs its own
    // builder here; until then a plain placeholder is shown.
    static void setShellBuilder(RouteBuilder builder);
};

} // namespace qv
