#pragma once

#include "ui/shell/line_icons.h"

#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace qv {

// A 16 px toolbar icon with a 6 px inner margin and a rounded highlight while hovered.
class ShellToolbarIcon : public QWidget
{
    Q_OBJECT

public:
    ShellToolbarIcon(LineIcon icon, std::function<void(QWidget *context)> action, QWidget *parent = nullptr);
    void click();
    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    LineIcon m_icon;
    std::function<void(QWidget *)> m_action;
    bool m_hovered = false;
    QVariantAnimation *m_hover;
};

// The bar across the top of the main window (48 px): inset for the window buttons, the logo,
// the wordmark, then refresh, the bell's slot and the sidebar toggle.
class ShellToolbar : public QWidget
{
    Q_OBJECT

public:
    ShellToolbar(std::function<void(QWidget *)> refresh, std::function<void()> toggleSidebar, QWidget *parent = nullptr);

    ShellToolbarIcon *refreshIcon() const { return m_refresh; }
    ShellToolbarIcon *sidebarIcon() const { return m_sidebar; }
    // Where the notification bell sits (empty until one is installed).
    QWidget *bellSlot() const { return m_bellSlot; }

private:
    ShellToolbarIcon *m_refresh;
    ShellToolbarIcon *m_sidebar;
    QWidget *m_bellSlot;
};

} // namespace qv
