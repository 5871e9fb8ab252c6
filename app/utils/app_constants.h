#pragma once

#include "utils/ui_notices.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace qv {

// The root navigator's handle: the frame sets it to its root view when it starts.
struct NavigatorKey
{
    QPointer<QObject> root;
};

class AppConstants
{
public:
    static NavigatorKey &navigatorKey();

    // Red floating notice "Hold Up!" for 3 s with the message; returns its id (0 when no
    // interface is there to show it).
    static NoticeId showGetSnackBar(const QString &message);

    // Persistent black snack bar with a "Retry" action, for "No Internet" failures. Shows
    // nothing for "Unauthorized" (but still clears the page's snack bars).
    static void showSnackBar(const QString &message, QObject *context, std::function<void()> retry);
};

} // namespace qv
