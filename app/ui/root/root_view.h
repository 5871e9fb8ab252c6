#pragma once

#include <QWidget>

namespace qv {

class Navigator;

// The root view. When built it takes the interface language from "app_locale" (the first
// supported code equal to it, else "pt"; English fills missing texts), the dark theme of
// buildQvTheme, the route table of AppPages with "/" as its first route, and makes its
// navigator the application's navigator (AppConstants::navigatorKey). Controllers that a route
// registers go when that route's view goes (see di/controllers.h).
class MyApp : public QWidget
{
    Q_OBJECT

public:
    explicit MyApp(QWidget *parent = nullptr);
    ~MyApp() override;

    Navigator *navigator() const { return m_navigator; }
    QString title() const { return QStringLiteral("DA Vezuvedi"); }

    // The language MyApp starts in for a stored "app_locale" text.
    static QString initialLanguage(const QString &storedLocale);

private:
    Navigator *m_navigator;
};

// Builds MyApp wrapped in Ots, mounts it in host (filling it; a window of its own when host is
// null), installs the loader overlay and the floating notices, and opens the initial route "/".
// Returns the wrapper.
QWidget *startRootView(QWidget *host);

} // namespace qv
