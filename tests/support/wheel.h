#pragma once

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace qv::test {

// One notch of a mouse wheel turned down (or up) over the middle of w, delivered as the window
// system delivers it: an event the receiver ignores goes on to its parents, as under a real
// pointer (a synthesized event would stop at the receiver).
inline void turnWheel(QWidget *w, int notches = -1)
{
    const QPointF pos(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent event(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(w, &event);
}

} // namespace qv::test
