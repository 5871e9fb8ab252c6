#pragma once

#include "ui/shell/qv_tab.h"

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace qv {

class AppShellController;

// The content of the main window: a decorative background and, over it, the screen of the
// selected tab. Each change of tab builds a fresh screen; a picture of the screen left fades
// out over it in 200 ms, and the screen left is deleted when the fade ends. No screen keeps
// its state across tab changes.
class ShellContentArea : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kFadeMs = 200;

    explicit ShellContentArea(AppShellController *controller, QWidget *parent = nullptr);

    QWidget *currentScreen() const { return m_current; }
    // Screens still fading out.
    QList<QWidget *> leavingScreens() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showTab(QvTab tab);

    QPointer<AppShellController> m_controller;
    QPointer<QWidget> m_current;
    QList<QPointer<QWidget>> m_leaving;
};

} // namespace qv
