#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace qv {

// Builds the view of a route; the view takes no arguments.
using RouteBuilder = std::function<QWidget *()>;

// The application's navigator: a stack of route views (only the top one is shown) and, above
// them, its overlay: entries that cover the whole navigator above every route, also above
// routes pushed later (the loader veil, dialogs), plus notices that float over it.
class Navigator : public QWidget
{
    Q_OBJECT

public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    void setRoutes(QList<QPair<QString, RouteBuilder>> routes);
    QStringList routeNames() const;

    // Pushes the named route; false for an unknown name.
    bool toNamed(const QString &name);
    // Replaces the whole stack by the named route: nothing remains below it.
    bool offAllNamed(const QString &name);
    // Pushes a page that is no named route (a viewer, a vehicle card) over the whole navigator.
    // The keyboard focus it takes goes back, when it closes, to the widget that held it before
    // (else to the view then on top), so the window's shortcuts work at once.
    // An opaque page lies on the screen background and hides the routes below it; one that is
    // not leaves them drawn underneath, behind a barrier of pageBarrier() that a tap does not
    // dismiss. The page fades in over fadeMs. back() closes it: the page gets a QCloseEvent at
    // once (it stops its work there), fades out over the same time and is then deleted.
    void pushPage(QWidget *page, bool opaque, int fadeMs);
    static QColor pageBarrier();
    // Pops the top route unless it is the only one.
    bool back();

    QString currentRoute() const;
    QStringList stack() const;
    QWidget *currentView() const;

    // Overlay entries, in insertion order (the last one on top). The navigator owns them and
    // keeps them the size of the navigator. Removing one hands the keyboard focus back as
    // closing a page does.
    void insertOverlay(QWidget *entry);
    void removeOverlay(QWidget *entry);
    QList<QWidget *> overlayEntries() const;
    // Keeps entry raised above routes and overlay entries without resizing it (notices).
    void insertFloating(QWidget *entry);
    // The keyboard focus lost inside the navigator while its window stays active (the widget
    // holding it deleted or hidden with nothing to take it) goes to the overlay entry that held
    // it while that entry stays open, else to the view on top: keys always reach the window.

    // The navigator that holds widget (walking up its parents), or nullptr.
    static Navigator *of(const QWidget *widget);
    // The application's root navigator (AppConstants::navigatorKey), or nullptr.
    static Navigator *root();

Q_SIGNALS:
    void routeChanged(const QString &name);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry
    {
        QString name;
        QPointer<QWidget> view;
        // A pushed page: the holder that paints its background and fades, and its own settings.
        QPointer<QWidget> holder;
        bool opaque = true;
        int fadeMs = 0;
        // Where the keyboard focus was when the page was pushed.
        QPointer<QWidget> returnFocus;
        QWidget *frame() const { return holder ? holder.data() : view.data(); }
    };
    QWidget *build(const QString &name);
    void showTop(bool announce = true);
    void raiseOverlay();
    void dispose(QWidget *view);
    void closePage(const Entry &entry);
    // Gives the keyboard focus back to saved when it is still shown outside leaving, else to
    // the view on top.
    void returnFocus(QWidget *saved, QWidget *leaving);
    void onFocusChanged(QWidget *old, QWidget *now);

    QList<QPair<QString, RouteBuilder>> m_routes;
    QList<Entry> m_stack;
    QList<QPointer<QWidget>> m_overlay;
    QHash<QWidget *, QPointer<QWidget>> m_overlayFocus;
    QList<QPointer<QWidget>> m_floating;
};

} // namespace qv
