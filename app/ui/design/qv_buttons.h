#pragma once

#include "ui/design/qv_icons.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace qv {

class ProgressView;

// Shared behaviour of the two buttons: a hovered flag (pointer inside), an action run by a
// click (or Space / Enter while focused), and a hover animation from 0 to 1. Focused, they
// show the kit's focus ring.
class QvButtonBase : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<void()>;

    void setLabel(const QString &label);
    QString label() const { return m_label; }
    void setAction(Action action);
    bool hasAction() const { return bool(m_action); }
    bool isHovered() const { return m_hovered; }
    // Whether a click would run the action now.
    virtual bool isActive() const { return bool(m_action); }
    // Runs the action when active (as a click does).
    void trigger();

Q_SIGNALS:
    void triggered();

protected:
    QvButtonBase(const QString &label, Action action, std::optional<QvIconKind> icon, int hoverMs, QWidget *parent);
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void setHovered(bool on);
    void refreshCursor();
    double hoverProgress() const;

    QString m_label;
    Action m_action;
    std::optional<QvIconKind> m_icon;
    bool m_hovered = false;
    bool m_pressed = false;
    QVariantAnimation *m_hover;
};

// The primary action: a pill with a green gradient (#81BB42 to #5F8E2F), a glow while hovered,
// white content; disabled (white 10 % fill, arrow cursor, clicks ignored) without an action or
// while loading; while loading it shows only a white 16 x 16 spinner. With expand it takes the
// available width.
class QvPrimaryButton : public QvButtonBase
{
    Q_OBJECT

public:
    explicit QvPrimaryButton(const QString &label, Action action = {}, std::optional<QvIconKind> icon = std::nullopt,
                             bool expand = false, QWidget *parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    bool isActive() const override { return bool(m_action) && !m_loading; }
    // Whether the hover glow is drawn now.
    bool glowShown() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool m_loading = false;
    ProgressView *m_spinner;
};

// The secondary action: a transparent pill with a white 10 % border; hovered it fills white
// 10 % with a #A78BFA border (160 ms). Content: icon (15), gap 8, label (14, weight 600).
class QvGhostButton : public QvButtonBase
{
    Q_OBJECT

public:
    explicit QvGhostButton(const QString &label, Action action = {}, std::optional<QvIconKind> icon = std::nullopt,
                           QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace qv
