#include "route/navigator.h"

#include "utils/app_constants.h"
#include "utils/console.h"

#include <QResizeEvent>

namespace qv {

Navigator::Navigator(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"qv_navigator"_qs);
}

Navigator::~Navigator() = default;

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

void Navigator::pushPage(QWidget *page, bool opaque, int fadeMs)
{
    Q_UNUSED(opaque)
    Q_UNUSED(fadeMs)
    page->setParent(this);
    m_stack.append({QString(), page});
    showTop();
}

bool Navigator::offAllNamed(const QString &name)
{
    QWidget *view = build(name);
    if (!view)
        return false;
    const QList<Entry> old = m_stack;
    m_stack = {{name, view}};
    for (const Entry &e : old)
        dispose(e.view);
    showTop();
    return true;
}

bool Navigator::back()
{
    if (m_stack.size() < 2)
        return false;
    const Entry top = m_stack.takeLast();
    dispose(top.view);
    showTop();
    return true;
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

void Navigator::showTop()
{
    for (int i = 0; i < m_stack.size(); ++i) {
        if (QWidget *view = m_stack[i].view) {
            view->setGeometry(rect());
            view->setVisible(i == m_stack.size() - 1);
        }
    }
    raiseOverlay();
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
    entry->hide();
    entry->deleteLater();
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
        if (e.view)
            e.view->setGeometry(rect());
    for (const auto &entry : std::as_const(m_overlay))
        if (entry)
            entry->setGeometry(rect());
}

} // namespace qv
