#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace qv {

// Keeps a widget's hover look true to where the pointer is when the widget moves away from
// under it (or under it) without the pointer moving: a collapsed sidebar or a resized window
// moves the widget, and no leave or enter event follows. After every move or resize of the
// widget or one of its parents it looks where the pointer is and reports a change through
// changed(inside).
class QvHoverWatch : public QObject
{
public:
    QvHoverWatch(QWidget *widget, std::function<void(bool inside)> changed);

    // Whether the pointer is over the widget now (false while it is hidden).
    bool pointerInside() const;
    // Tells the watch what the widget shows now (from its enter and leave events).
    void setShown(bool hovered) { m_hovered = hovered; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchParents();
    void check();

    QPointer<QWidget> m_widget;
    std::function<void(bool)> m_changed;
    QList<QPointer<QWidget>> m_watched;
    bool m_hovered = false;
    bool m_pending = false;
};

} // namespace qv
