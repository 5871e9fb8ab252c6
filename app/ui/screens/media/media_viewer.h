#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace qv {

class Navigator;
class RoundIcon;

// The frame the full-window photo and video viewers share: the close button, the "i / n"
// counter and the left and right arrows over the viewer's own content; Left, Right and Escape
// on key-down (repeats ignored); a tap on the backdrop closes it. After the first frame the
// keys go to the viewer.
class MediaViewer : public QWidget
{
    Q_OBJECT

public:
    int current() const { return m_i; }
    int count() const { return int(m_urls.size()); }
    QString counterText() const;
    RoundIcon *closeButton() const { return m_close; }
    RoundIcon *leftArrow() const { return m_left; }
    RoundIcon *rightArrow() const { return m_right; }
    bool isClosed() const { return m_closed; }

    // Closes the viewer: through its navigator when it is that navigator's top page, else at once.
    void dismiss();

protected:
    MediaViewer(const QString &objectName, QStringList urls, int index, QWidget *parent);

    // Pushes a new Viewer(args...) on the navigator of from (else the root one): not opaque,
    // 300 ms fades. nullptr without a navigator.
    template<typename Viewer, typename... Args>
    static Viewer *push(QWidget *from, Args &&...args)
    {
        Navigator *nav = navigatorFor(from);
        if (!nav)
            return nullptr;
        auto *viewer = new Viewer(std::forward<Args>(args)...);
        adoptShortcuts(from, viewer);
        pushOn(nav, viewer);
        return viewer;
    }

    // The viewer's own move by delta (-1 or +1) from an arrow or a key.
    virtual void step(int delta) = 0;
    // Places the viewer's content; the frame's controls go over it.
    virtual void placeContent() = 0;
    // A key other than Left, Right and Escape; whether it was taken.
    virtual bool otherKey(QKeyEvent *event);
    // Once, after the first frame, with the keys given to the viewer.
    virtual void firstShown() {}
    // Once, when the viewer closes.
    virtual void closing() {}

    // The counter and arrows for the current item, then everything placed.
    void redraw();
    void placeControls();

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

    QStringList m_urls;
    int m_i;
    bool m_closed = false;

private:
    static Navigator *navigatorFor(QWidget *from);
    static void pushOn(Navigator *nav, QWidget *viewer);
    // The shortcuts of the screens around from (the window's tab keys, sign-out...) work over
    // the viewer too, but for the viewer's own keys.
    static void adoptShortcuts(QWidget *from, QWidget *viewer);

    RoundIcon *m_close, *m_left, *m_right;
    QLabel *m_counter;
    bool m_shown = false;
};

} // namespace qv
