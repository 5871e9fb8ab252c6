/*
 * Puts a close button, a counter and two arrows over a viewer's own content, and handles how the
 * viewer takes keys and closes. Arrow clicks and the Left and Right keys both end in step(), which
 * a subclass implements. redraw() reads m_i to refresh the counter and arrows and then places
 * everything, while a resize only places. closeEvent() sets m_closed, which the key handler, the
 * delayed first-show work and dismiss() check before they act.
 */
#include "ui/screens/media/media_viewer.h"

#include "route/navigator.h"
#include "ui/design/qv_label.h"
#include "ui/screens/media/round_icon.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace qv {

// The index is clamped against m_urls, since urls has been moved from by then: index 7 of 3 urls
// gives 2, and an empty list gives 0. Nothing is drawn or placed here because placeContent() is
// pure virtual and the subclass is not built yet, so the counter has no text until redraw() runs.
MediaViewer::MediaViewer(const QString &objectName, QStringList urls, int index, QWidget *parent)
    : QWidget(parent)
    , m_urls(std::move(urls))
    , m_i(qBound(0, index, qMax(0, int(m_urls.size()) - 1)))
{
    setObjectName(objectName);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    m_close = new RoundIcon(
        MediaIcon::close, [this] { dismiss(); }, 24, this);
    m_close->setObjectName(QStringLiteral("qv_viewer_close"));
    m_counter = new PlainLabel(this);
    m_counter->setObjectName(QStringLiteral("qv_viewer_counter"));
    m_counter->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(0,0,0,115); color: white; border-radius: 14px; padding: 6px 14px; font-size: 13px; }"));
    m_left = new RoundIcon(
        MediaIcon::chevronLeft, [this] { step(-1); }, 36, this);
    m_left->setObjectName(QStringLiteral("qv_viewer_left"));
    m_right = new RoundIcon(
        MediaIcon::chevronRight, [this] { step(1); }, 36, this);
    m_right->setObjectName(QStringLiteral("qv_viewer_right"));
}

Navigator *MediaViewer::navigatorFor(QWidget *from)
{
    Navigator *nav = Navigator::of(from);
    return nav ? nav : Navigator::root();
}

void MediaViewer::pushOn(Navigator *nav, QWidget *viewer) { nav->pushPage(viewer, false, 300); }

void MediaViewer::adoptShortcuts(QWidget *from, QWidget *viewer)
{
    // The viewer lies outside the widget that owns them: it shares the actions that answer
    // while the focus is inside their owner. The actions leave it when they go.
    static const QList<QKeySequence> own{QKeySequence(Qt::Key_Left), QKeySequence(Qt::Key_Right), QKeySequence(Qt::Key_Escape),
                                         QKeySequence(Qt::Key_Space)};
    for (QWidget *w = from; w; w = w->parentWidget()) {
        for (QAction *action : w->actions()) {
            if (action->shortcutContext() != Qt::WidgetWithChildrenShortcut || action->shortcuts().isEmpty())
                continue;
            const QList<QKeySequence> keys = action->shortcuts();
            // One clashing key keeps the whole action out, so an action bound to both Left and
            // Ctrl+B is not shared at all.
            const bool clashes = std::any_of(keys.begin(), keys.end(), [](const QKeySequence &k) { return own.contains(k); });
            if (!clashes)
                viewer->addAction(action);
        }
    }
}

QString MediaViewer::counterText() const { return QStringLiteral("%1 / %2").arg(m_i + 1).arg(m_urls.size()); }

void MediaViewer::redraw()
{
    m_counter->setText(counterText());
    // Sized before placing, because placeControls() right-aligns the counter by its width.
    m_counter->adjustSize();
    m_left->setVisible(m_i > 0);
    m_right->setVisible(m_i < m_urls.size() - 1);
    placeControls();
}

void MediaViewer::placeControls()
{
    // Content goes first; the controls are raised afterwards so that they stay above whatever it
    // placed.
    placeContent();
    m_close->move(16, 16);
    // Centres the counter on the close button's height: that button is 24 + 2 * 8 = 40 high, so a
    // counter 30 high lands at y = 16 + 5 = 21.
    m_counter->move(width() - 16 - m_counter->width(), 16 + (m_close->height() - m_counter->height()) / 2);
    m_left->move(16, (height() - m_left->height()) / 2);
    m_right->move(width() - 16 - m_right->width(), (height() - m_right->height()) / 2);
    m_close->raise();
    m_counter->raise();
    m_left->raise();
    m_right->raise();
}

void MediaViewer::dismiss()
{
    if (m_closed)
        return;
    Navigator *nav = Navigator::of(this);
    // back() acts on the navigator's current page, so it is used only when that page is this
    // viewer.
    if (nav && nav->currentView() == this) {
        nav->back();
        return;
    }
    QCloseEvent close;
    // Sent synchronously, so closing() has run before the widget is hidden. Deletion is deferred
    // because the call may come from a click on the close button, a child of this viewer.
    QCoreApplication::sendEvent(this, &close);
    hide();
    deleteLater();
}

bool MediaViewer::otherKey(QKeyEvent *) { return false; }

void MediaViewer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    QPointer<MediaViewer> self(this);
    QTimer::singleShot(0, this, [self] {
        // The viewer may have been closed between being shown and this timer firing.
        if (!self || self->m_closed)
            return;
        self->setFocus(Qt::OtherFocusReason);
        self->firstShown();
    });
}

void MediaViewer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeControls();
}

void MediaViewer::keyPressEvent(QKeyEvent *event)
{
    // Repeats are accepted as well as ignored; otherwise a held key would travel on to the parent
    // widgets.
    if (event->isAutoRepeat() || m_closed) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Right:
        step(1);
        break;
    case Qt::Key_Left:
        step(-1);
        break;
    case Qt::Key_Escape:
        dismiss();
        break;
    default:
        if (!otherKey(event))
            return QWidget::keyPressEvent(event);
    }
    event->accept();
}

void MediaViewer::closeEvent(QCloseEvent *event)
{
    // Guards closing() against a second close event.
    if (!m_closed) {
        m_closed = true;
        closing();
        clearFocus();
    }
    event->accept();
}

void MediaViewer::mouseReleaseEvent(QMouseEvent *event)
{
    // The backdrop around the viewer's content.
    if (event->button() == Qt::LeftButton)
        dismiss();
}

} // namespace qv
