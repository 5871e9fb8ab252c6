#pragma once

#include "ui/shell/line_icons.h"
#include "ui/shell/qv_tab.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace qv {

class AppShellController;
class HomeController;

// One sidebar entry: icon, label and shortcut hint while expanded, the icon alone (centred)
// while collapsed; tinted green with a bar on its left edge while selected.
class ShellNavItem : public QWidget
{
    Q_OBJECT

public:
    ShellNavItem(LineIcon icon, const QString &label, const QString &hint, std::function<void()> action,
                 QWidget *parent = nullptr);

    void setSelected(bool on);
    bool isSelected() const { return m_selected; }
    void setExpanded(bool on);
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QString hint() const { return m_hint; }
    bool labelShown() const;
    bool hintShown() const;
    void click();
    // A small spinner at the entry's right end (over the icon's corner while collapsed) that
    // says work of this screen runs in the background; it takes no input.
    void setBusy(bool on);
    bool isBusy() const { return m_busy; }
    QWidget *busyMark() const { return m_busyMark; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void restyle();
    void placeBusyMark();

    LineIcon m_icon;
    QString m_label;
    QString m_hint;
    std::function<void()> m_action;
    LineIconView *m_iconView;
    QLabel *m_labelView;
    QLabel *m_hintView;
    bool m_selected = false;
    bool m_expanded = true;
    bool m_hovered = false;
    bool m_busy = false;
    QWidget *m_busyMark;
    QVariantAnimation *m_tint;
};

// The navigation column: 220 wide expanded, 64 collapsed (200 ms, ease-out cubic); sections of
// entries, then the logout entry at the bottom.
class ShellSidebar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kExpandedWidth = 220;
    static constexpr int kCollapsedWidth = 64;

    ShellSidebar(AppShellController *controller, std::function<void()> logout, QWidget *parent = nullptr);

    ShellNavItem *entry(QvTab tab) const;
    ShellNavItem *logoutEntry() const { return m_logout; }
    QList<QLabel *> sectionTitles() const { return m_sections; }
    QWidget *logoutDivider() const { return m_divider; }
    int targetWidth() const;

private:
    void follow();
    void animateWidth();
    void followQueueWork();

    QPointer<AppShellController> m_controller;
    // The print queue of the signed-in period: its background work marks the "Fila" entry.
    QPointer<HomeController> m_queue;
    QList<QPair<QvTab, ShellNavItem *>> m_entries;
    QList<QLabel *> m_sections;
    QList<QWidget *> m_sectionGaps;
    ShellNavItem *m_logout;
    QWidget *m_divider;
    QWidget *m_dividerGap;
    QVariantAnimation *m_widthAnim;
};

} // namespace qv
