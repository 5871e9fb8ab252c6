#include "utils/screen_presence.h"

#include <QWidget>

namespace qv {

namespace {

// A widget context counts as shown while it is visible; other contexts while they live.
class WidgetPresence final : public ScreenPresence
{
public:
    bool isShown(const QObject &context) const override
    {
        const auto *widget = qobject_cast<const QWidget *>(&context);
        return !widget || widget->isVisible();
    }
};

WidgetPresence g_widgetPresence;

// Set as soon as the widget layer is loaded, before any screen hands out a context.
const bool g_installed = [] {
    ScreenPresence::setCurrent(&g_widgetPresence);
    return true;
}();

} // namespace

} // namespace qv
