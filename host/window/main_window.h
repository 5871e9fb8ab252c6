#pragma once

#include <QCoroTask>
#include <QMainWindow>
#include <QRect>

#include <functional>
#include <optional>

namespace qv {

// The window's first frame for a screen's available area (without panels, menu bar or Dock):
// 92 % of it, at most 1500 x 920, centred. Sizes are rounded to the nearest pixel and the
// offset (free space / 2) is rounded down, so the window never reaches past the area's right or
// bottom edge. Without a screen: 1500 x 920 at (0, 0).
QRect initialWindowGeometry(std::optional<QRect> availableArea);

// The smallest size the operator can resize the window to: 1100 x 720, but never more than the
// first frame (on a screen smaller than that the first frame is not enlarged).
QSize windowMinimumSize(const QRect &initialFrame);

// The host's one window. Its background is the application's (#0B1220), so no light frame shows
// before the first frame or while resizing; closing it quits the application. Its menu bar is
// the application's (AppMenuBar), with the application menu's Quit from the start.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);

    // Sizes and centres the window on its screen (or the primary one).
    void placeOnScreen();

    // Shows the window over the others, restored if it was minimised, and gives it the focus.
    void bringForward();

    // The area the application library shows its root view in.
    QWidget *contentView() const { return m_content; }

    // Runs the library's entry point; when it fails the window shows the failure and the
    // process will exit with status 1 (see exitCode).
    QCoro::Task<void> boot(std::function<QCoro::Task<void>(QWidget *)> entry);

    // Replaces the content by an error view with the message and a Close button.
    void showStartupError(const QString &message);
    bool startupFailed() const { return m_failed; }
    // What the process should exit with, given the event loop's result.
    int exitCode(int loopResult) const { return m_failed ? 1 : loopResult; }

private:
    QWidget *m_content = nullptr;
    bool m_failed = false;
};

} // namespace qv
