#include "ui/loader_overlay.h"

#include "route/navigator.h"
#include "ui/progress_view.h"
#include "utils/console.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <stdexcept>

namespace qv {

namespace {
QPointer<Ots> g_ots;

Navigator *firstNavigatorBelow(QObject *node)
{
    for (QObject *child : node->children()) {
        if (auto *nav = qobject_cast<Navigator *>(child))
            return nav;
        if (Navigator *nav = firstNavigatorBelow(child))
            return nav;
    }
    return nullptr;
}
} // namespace

Ots::Ots(QWidget *child, QWidget *parent) : QWidget(parent)
{
    setObjectName(u"overlay_parent"_qs);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
    g_ots = this;
}

Ots::~Ots() = default;

Ots *Ots::current() { return g_ots; }

LoaderVeil::LoaderVeil(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"qv_loader_veil"_qs);
    // Taking the focus would take the window's shortcuts with it (they answer while the focus
    // is inside the main window).
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new ProgressView(this), 0, Qt::AlignCenter);
}

bool LoaderVeil::covers(const QWidget *widget) const
{
    QWidget *covered = parentWidget();
    if (!widget || !covered || widget == this || isAncestorOf(widget) || widget->window() != window())
        return false;
    // The child of the covered widget that holds widget: under the veil unless stacked above it.
    const QWidget *top = widget;
    while (top && top->parentWidget() != covered)
        top = top->parentWidget();
    if (!top)
        return false;
    const QObjectList &stack = covered->children();
    return stack.indexOf(const_cast<QWidget *>(top)) < stack.indexOf(const_cast<LoaderVeil *>(this));
}

bool LoaderVeil::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        // Shortcuts were matched before the key is delivered: only the typing is dropped.
        if (watched->isWidgetType() && covers(static_cast<QWidget *>(watched)))
            return true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void LoaderVeil::paintEvent(QPaintEvent *) { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 128)); }

void LoaderVeil::mousePressEvent(QMouseEvent *event) { event->accept(); }
void LoaderVeil::mouseReleaseEvent(QMouseEvent *event) { event->accept(); }
void LoaderVeil::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }
void LoaderVeil::wheelEvent(QWheelEvent *event) { event->accept(); }
void LoaderVeil::keyPressEvent(QKeyEvent *event) { event->accept(); }

void LoaderVeil::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Keys typed while the veil shows reach nothing below it.
    qApp->installEventFilter(this);
}

void LoaderVeil::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

LoaderOverlay &LoaderOverlay::instance()
{
    static LoaderOverlay overlay;
    return overlay;
}

void LoaderOverlay::install() { LoaderOverlayHost::setCurrent(&instance()); }

Navigator *LoaderOverlay::findNavigator()
{
    Ots *ots = Ots::current();
    return ots ? firstNavigatorBelow(ots) : nullptr;
}

void LoaderOverlay::show()
{
    if (m_shown)
        return;
    Navigator *nav = findNavigator();
    if (!nav) {
        const char *error = "no navigator is mounted under overlay_parent";
        consoleLine(u"loader"_qs, u"Caught an exception while trying to insert Overlay\n"_qs + QString::fromLatin1(error));
        throw std::runtime_error(error);
    }
    auto *veil = new LoaderVeil;
    nav->insertOverlay(veil);
    m_entry = veil;
    m_shown = true;
}

void LoaderOverlay::hide()
{
    if (!m_shown)
        return;
    if (m_entry) {
        if (Navigator *nav = Navigator::of(m_entry))
            nav->removeOverlay(m_entry);
        else
            m_entry->deleteLater();
    }
    m_entry = nullptr;
    m_shown = false;
}

} // namespace qv
