#include "route/navigator.h"

#include "ui/design/qv_colors.h"
#include "utils/app_constants.h"
#include "utils/console.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace qv {

Navigator::Navigator(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"qv_navigator"_qs);
    connect(qApp, &QApplication::focusChanged, this, &Navigator::onFocusChanged);
}

Navigator::~Navigator()
{
    // Before the children go: their focus leaving must not reach a navigator being destroyed.
    disconnect(qApp, &QApplication::focusChanged, this, &Navigator::onFocusChanged);
}

void Navigator::setRoutes(QList<QPair<QString, RouteBuilder>> routes) { m_routes = std::move(routes); }

QStringList Navigator::routeNames() const
{
    QStringList names;
    for (const auto &route : m_routes)
        names << route.first;
    return names;
}

QWidget *Navigator::build(const QString &name)
{
    for (const auto &route : m_routes) {
        if (route.first == name) {
            QWidget *view = route.second();
            view->setParent(this);
            view->setGeometry(rect());
            return view;
        }
    }
    consoleLine(u"route"_qs, u"unknown route %1"_qs.arg(name));
    return nullptr;
}

bool Navigator::toNamed(const QString &name)
{
    QWidget *view = build(name);
    if (!view)
        return false;
    m_stack.append({name, view});
    showTop();
    return true;
}

namespace {

// Holds a pushed page: paints the barrier (or the screen background), swallows taps that reach
// it, and fades with its page.
class PageHolder : public QWidget
{
public:
    PageHolder(QColor fill, QWidget *parent) : QWidget(parent), m_fill(fill)
    {
        setObjectName(u"qv_page_holder"_qs);
        setAttribute(Qt::WA_NoSystemBackground);
        auto *box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(0);
    }

    void fade(qreal to, int ms, std::function<void()> done)
    {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            effect->setOpacity(to > 0.5 ? 0.0 : 1.0);
            setGraphicsEffect(effect);
        }
        if (m_fade)
            m_fade->stop();
        auto *anim = new QPropertyAnimation(effect, "opacity", this);
        m_fade = anim;
        anim->setDuration(qMax(0, ms));
        anim->setStartValue(effect->opacity());
        anim->setEndValue(to);
        QObject::connect(anim, &QPropertyAnimation::finished, this, [this, to, done = std::move(done)] {
            // Fully shown: draw without the effect's off-screen pass.
            if (to >= 1.0)
                setGraphicsEffect(nullptr);
            if (done)
                done();
        });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_fill);
    }
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }

private:
    QColor m_fill;
    QPointer<QPropertyAnimation> m_fade;
};

} // namespace

QColor Navigator::pageBarrier() { return QColor::fromRgba(0xDD000000); }

void Navigator::pushPage(QWidget *page, bool opaque, int fadeMs)
{
    QPointer<QWidget> focus = QApplication::focusWidget();
    auto *holder = new PageHolder(opaque ? QvColors::bg : pageBarrier(), this);
    holder->setGeometry(rect());
    page->setParent(holder);
    holder->layout()->addWidget(page);
    page->show();
    Entry entry{QString(), page, holder, opaque, fadeMs, focus};
    m_stack.append(entry);
    showTop();
    QPointer<Navigator> self(this);
    holder->fade(1.0, fadeMs, [self] {
        // An opaque page hides what lies below once it covers it (the route is unchanged).
        if (self)
            self->showTop(false);
    });
}

bool Navigator::offAllNamed(const QString &name)
{
    QWidget *view = build(name);
    if (!view)
        return false;
    const QList<Entry> old = m_stack;
    m_stack = {{name, view}};
    for (const Entry &e : old) {
        if (e.holder) {
            if (e.view) {
                QCloseEvent close;
                QCoreApplication::sendEvent(e.view, &close);
            }
            dispose(e.holder);
        } else {
            dispose(e.view);
        }
    }
    showTop();
    return true;
}

bool Navigator::back()
{
    if (m_stack.size() < 2)
        return false;
    const Entry top = m_stack.takeLast();
    if (top.holder)
        closePage(top);
    else
        dispose(top.view);
    showTop();
    if (top.holder)
        returnFocus(top.returnFocus, top.holder);
    return true;
}

void Navigator::closePage(const Entry &entry)
{
    auto *holder = static_cast<PageHolder *>(entry.holder.data());
    if (entry.view) {
        QCloseEvent close;
        QCoreApplication::sendEvent(entry.view, &close);
    }
    if (!holder)
        return;
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    holder->raise();
    QPointer<QWidget> guard(holder);
    holder->fade(0.0, entry.fadeMs, [this, guard] {
        if (guard)
            dispose(guard);
    });
}

void Navigator::dispose(QWidget *view)
{
    if (!view)
        return;
    view->hide();
    // Later: the code that asked for the change may still be running inside this view.
    view->deleteLater();
}

QString Navigator::currentRoute() const { return m_stack.isEmpty() ? QString() : m_stack.last().name; }

QStringList Navigator::stack() const
{
    QStringList names;
    for (const Entry &e : m_stack)
        names << e.name;
    return names;
}

QWidget *Navigator::currentView() const { return m_stack.isEmpty() ? nullptr : m_stack.last().view.data(); }

void Navigator::showTop(bool announce)
{
    // From the top down, every entry is drawn until one that covers what lies below: a named
    // route, or an opaque page that has finished fading in.
    bool covered = false;
    QList<QWidget *> drawn;
    for (int i = m_stack.size() - 1; i >= 0; --i) {
        const Entry &e = m_stack[i];
        QWidget *frame = e.frame();
        if (!frame)
            continue;
        frame->setGeometry(rect());
        frame->setVisible(!covered);
        if (!covered)
            drawn.prepend(frame);
        const bool fading = e.holder && e.holder->graphicsEffect();
        if (e.opaque && !fading)
            covered = true;
    }
    for (QWidget *frame : std::as_const(drawn))
        frame->raise();
    // Pages fading out lie above the stack until they go.
    for (QWidget *child : findChildren<QWidget *>(u"qv_page_holder"_qs, Qt::FindDirectChildrenOnly))
        if (child->testAttribute(Qt::WA_TransparentForMouseEvents))
            child->raise();
    raiseOverlay();
    if (announce)
        Q_EMIT routeChanged(currentRoute());
}

void Navigator::raiseOverlay()
{
    for (const auto &entry : std::as_const(m_overlay))
        if (entry)
            entry->raise();
    for (const auto &entry : std::as_const(m_floating))
        if (entry)
            entry->raise();
}

void Navigator::insertOverlay(QWidget *entry)
{
    QWidget *focus = QApplication::focusWidget();
    if (focus && focus != entry && !entry->isAncestorOf(focus))
        m_overlayFocus.insert(entry, focus);
    entry->setParent(this);
    entry->setGeometry(rect());
    m_overlay.removeAll(nullptr);
    m_overlay.append(entry);
    entry->show();
    raiseOverlay();
}

void Navigator::removeOverlay(QWidget *entry)
{
    if (!m_overlay.removeAll(entry) && !m_floating.removeAll(entry))
        return;
    const QPointer<QWidget> saved = m_overlayFocus.take(entry);
    QWidget *focus = QApplication::focusWidget();
    // Only when the focus was in the entry (or nowhere): a removal never takes it from elsewhere.
    const bool hadFocus = !focus || focus == entry || entry->isAncestorOf(focus);
    entry->hide();
    entry->deleteLater();
    if (hadFocus)
        returnFocus(saved, entry);
}

void Navigator::returnFocus(QWidget *saved, QWidget *leaving)
{
    auto usable = [leaving](QWidget *w) {
        return w && w->isVisible() && w->isEnabled() && w != leaving && !(leaving && leaving->isAncestorOf(w));
    };
    QWidget *target = usable(saved) ? saved : nullptr;
    if (!target) {
        for (int i = int(m_stack.size()) - 1; i >= 0 && !target; --i)
            if (usable(m_stack[i].view))
                target = m_stack[i].view;
    }
    if (!target)
        target = usable(this) ? this : nullptr;
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

void Navigator::onFocusChanged(QWidget *old, QWidget *now)
{
    // old may be in its destructor: only its chain of parents is looked at, which is intact.
    // Another handler may have placed the focus already.
    if (now || !old || QApplication::focusWidget() || !isVisible() || !isActiveWindow() || !isAncestorOf(old))
        return;
    for (int i = int(m_overlay.size()) - 1; i >= 0; --i) {
        QWidget *entry = m_overlay[i];
        if (!entry || (entry != old && !entry->isAncestorOf(old)))
            continue;
        if (entry != old && entry->isVisible() && entry->isEnabled())
            entry->setFocus(Qt::OtherFocusReason);
        else
            returnFocus(m_overlayFocus.value(entry), entry);
        return;
    }
    returnFocus(nullptr, old);
}

QList<QWidget *> Navigator::overlayEntries() const
{
    QList<QWidget *> entries;
    for (const auto &entry : m_overlay)
        if (entry)
            entries << entry;
    return entries;
}

void Navigator::insertFloating(QWidget *entry)
{
    entry->setParent(this);
    m_floating.removeAll(nullptr);
    m_floating.append(entry);
    entry->show();
    raiseOverlay();
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget())
        if (auto *nav = qobject_cast<Navigator *>(w))
            return nav;
    return nullptr;
}

Navigator *Navigator::root() { return qobject_cast<Navigator *>(AppConstants::navigatorKey().root.data()); }

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const Entry &e : std::as_const(m_stack))
        if (QWidget *frame = e.frame())
            frame->setGeometry(rect());
    for (QWidget *child : findChildren<QWidget *>(u"qv_page_holder"_qs, Qt::FindDirectChildrenOnly))
        child->setGeometry(rect());
    for (const auto &entry : std::as_const(m_overlay))
        if (entry)
            entry->setGeometry(rect());
}

} // namespace qv
