#pragma once

#include <QObject>

namespace qv {

// What the core needs of the interface to tell whether a screen is still shown ("while its
// screen is still shown"). The widget layer sets it (a widget counts while it is visible);
// without one, every living context counts as shown.
class ScreenPresence
{
public:
    virtual ~ScreenPresence() = default;
    virtual bool isShown(const QObject &context) const = 0;

    static ScreenPresence *current();
    static void setCurrent(ScreenPresence *presence);
};

// Whether a screen context can still show notices: alive and shown.
bool contextLive(const QObject *context);

} // namespace qv
