#include "route/app_pages.h"

#include "ui/screens/login/login_view.h"
#include "ui/screens/shell/shell_placeholder.h"
#include "ui/screens/splash/splash_view.h"

namespace qv {

namespace {
RouteBuilder &shellBuilder()
{
    static RouteBuilder builder = [] { return static_cast<QWidget *>(new ShellPlaceholder); };
    return builder;
}
} // namespace

void AppPages::setShellBuilder(RouteBuilder builder) { shellBuilder() = std::move(builder); }

QList<QPair<QString, RouteBuilder>> AppPages::routes()
{
    return {
        {u"/"_qs, [] { return static_cast<QWidget *>(new SplashView); }},
        {u"/LoginScreen"_qs, [] { return static_cast<QWidget *>(new LoginView); }},
        {u"/HomeScreen"_qs, [] { return shellBuilder()(); }},
        {u"/SettingsScreen"_qs, [] { return shellBuilder()(); }},
    };
}

} // namespace qv
