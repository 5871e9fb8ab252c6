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

// The veil: black at 50 % over the whole window with a centred spinner. It takes every click
// and key itself (nothing below gets input) and clicking it does nothing.
class LoaderVeil : public QWidget
{
    Q_OBJECT

public:
    explicit LoaderVeil(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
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
