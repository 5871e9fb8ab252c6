#include "ui/widgets/fade_in.h"

#include <QGraphicsOpacityEffect>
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
    QTimer::singleShot(delayMs, animation, [animation] { animation->start(); });
}

} // namespace qv
