#pragma once

#include "di/base_controller.h"

#include <QPointer>
#include <QWidget>

namespace qv {

class Navigator;

// The root wrapper around the whole application: it carries the name "overlay_parent", under
// which the loader finds the application's navigator.
class Ots : public QWidget
{
    Q_OBJECT

public:
    explicit Ots(QWidget *child, QWidget *parent = nullptr);
    ~Ots() override;

    // The wrapper currently mounted, or nullptr.
    static Ots *current();
};

// The veil: black at 50 % over the whole window with a centred spinner. Clicks and the wheel
// land on it and do nothing; keys meant for what lies below it are dropped. The keyboard focus
// stays where it was, so the window's shortcuts answer while it shows; what is put above it
// later (a dialog, a notice) gets its input as usual.
class LoaderVeil : public QWidget
{
    Q_OBJECT

public:
    explicit LoaderVeil(QWidget *parent = nullptr);

    // Whether widget lies under this veil: in its window, inside the navigator it covers and
    // not in anything stacked above it.
    bool covers(const QWidget *widget) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// The application's loader overlay: at most one veil, in the navigator's overlay above every
// route (pushing or replacing routes does not remove it; only hide does).
class LoaderOverlay final : public LoaderOverlayHost
{
public:
    static LoaderOverlay &instance();
    // Makes this the overlay that showLoader / hideLoader drive.
    static void install();

    // Inserts the veil unless shown. Throws (after a console line) when no navigator is mounted
    // under "overlay_parent".
    void show() override;
    // Removes the veil when shown.
    void hide() override;

    bool isShown() const { return m_shown; }
    QWidget *entry() const { return m_entry; }

    // The navigator below the mounted "overlay_parent" wrapper (depth-first), or nullptr.
    static Navigator *findNavigator();

private:
    bool m_shown = false;
    QPointer<QWidget> m_entry;
};

} // namespace qv
