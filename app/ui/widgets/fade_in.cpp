#include "ui/widgets/fade_in.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace qv {

void fadeIn(QWidget *widget, int delayMs, int durationMs)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    auto *animation = new QPropertyAnimation(effect, "opacity", widget);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(durationMs);
    // Once opaque the widget paints as itself again: an effect left on it would keep drawing it
    // from a cached picture, stale or misplaced once a scroll area moves it.
    QPointer<QGraphicsOpacityEffect> fading(effect);
    QObject::connect(animation, &QAbstractAnimation::finished, widget, [widget, fading] {
        if (fading && widget->graphicsEffect() == fading)
            widget->setGraphicsEffect(nullptr);
    });
    QTimer::singleShot(delayMs, animation, [animation] { animation->start(QAbstractAnimation::DeleteWhenStopped); });
}

} // namespace qv
