#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

namespace qv::test {

// The paint events a widget receives.
struct PaintCount : QObject
{
    int count = 0;
    explicit PaintCount(QWidget *w) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

} // namespace qv::test
