#include "ui/design/qv_hover_watch.h"

#include <QCursor>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace qv {

QvHoverWatch::QvHoverWatch(QWidget *widget, std::function<void(bool)> changed)
    : QObject(widget)
    , m_widget(widget)
    , m_changed(std::move(changed))
{
    widget->installEventFilter(this);
    watchParents();
}

bool QvHoverWatch::pointerInside() const
{
    if (!m_widget || !m_widget->isVisible())
        return false;
    return m_widget->rect().contains(m_widget->mapFromGlobal(QCursor::pos()));
}

void QvHoverWatch::watchParents()
{
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();
    if (!m_widget)
        return;
    for (QWidget *p = m_widget->parentWidget(); p; p = p->parentWidget()) {
        p->installEventFilter(this);
        m_watched << p;
    }
}

bool QvHoverWatch::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        // The chain of parents is known once the widget is shown; it changes with a new parent.
        if (watched == m_widget || event->type() == QEvent::ParentChange)
            watchParents();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Hide:
        // Looked at once the layouts have settled.
        if (!m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] { check(); });
        }
        break;
    default:
        break;
    }
    return false;
}

void QvHoverWatch::check()
{
    m_pending = false;
    const bool inside = pointerInside();
    if (inside == m_hovered)
        return;
    m_hovered = inside;
    if (m_changed)
        m_changed(inside);
}

} // namespace qv
