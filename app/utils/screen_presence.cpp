/*
 * Holds the process-wide ScreenPresence that contextLive consults. The pointer is borrowed, so it
 * must be replaced or cleared before its object is destroyed.
 */
#include "utils/screen_presence.h"

namespace qv {

namespace {
ScreenPresence *g_presence = nullptr;
} // namespace

ScreenPresence *ScreenPresence::current() { return g_presence; }
void ScreenPresence::setCurrent(ScreenPresence *presence) { g_presence = presence; }

bool contextLive(const QObject *context)
{
    if (!context)
        return false;
    const ScreenPresence *presence = ScreenPresence::current();
    return !presence || presence->isShown(*context);
}

} // namespace qv
