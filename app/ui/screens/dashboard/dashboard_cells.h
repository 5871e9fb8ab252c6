#pragma once

#include "ui/design/qv_label.h"
#include "ui/shell/line_icons.h"
#include "ui/shell/qv_tab.h"

#include <QDateTime>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace qv {

class QvHoverWatch;

// A number that counts from the value shown to a new one over 850 ms (ease-out cubic), the
// first time from 0, written with bigCount.
class AnimatedNumber : public PlainLabel
{
    Q_OBJECT

public:
    static constexpr int kDurationMs = 850;
    explicit AnimatedNumber(QWidget *parent = nullptr);
    void setValue(qint64 value);
    // Shows no number (a count not known); the next value counts up from 0.
    void clear();
    qint64 value() const { return m_target; }
    double shown() const { return m_shown; }

private:
    void draw(double v);
    QVariantAnimation *m_anim;
    qint64 m_target = 0;
    double m_shown = 0;
    bool m_blank = false;
};

// One counter: icon and label in capitals over an animated number; with an action it reacts
// to the pointer and to clicks; dimWhenZero greys a zero.
class StatCell : public QWidget
{
    Q_OBJECT

public:
    StatCell(LineIcon icon, const QColor &accent, const QString &label, std::function<void()> action, bool dimWhenZero,
             QWidget *parent = nullptr);
    void setValue(qint64 value);
    // No value known: nothing is drawn as a count.
    void clearValue();
    qint64 value() const { return m_number->value(); }
    AnimatedNumber *number() const { return m_number; }
    bool isDimmed() const { return m_dimmed; }
    bool hasAction() const { return bool(m_action); }
    void click();
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QColor m_accent;
    QString m_label;
    std::function<void()> m_action;
    bool m_dimWhenZero;
    bool m_dimmed = false;
    bool m_hovered = false;
    LineIconView *m_icon;
    AnimatedNumber *m_number;
};

// The last-synchronisation cell: a green or amber dot and the age text.
class SyncCell : public QWidget
{
    Q_OBJECT

public:
    SyncCell(std::function<void()> action, QWidget *parent = nullptr);
    void setLastSync(const std::optional<QDateTime> &t, const QDateTime &now);
    // The last synchronisation is not known yet (the copy is not open): no text.
    void clearLastSync();
    QString ageText() const;
    bool isFresh() const { return m_fresh; }
    void click();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_action;
    QLabel *m_age;
    QWidget *m_dot;
    bool m_fresh = false;
    bool m_hovered = false;
};

// A feature tile of the dashboard: an 84 px gradient tile with a white icon over its label;
// it rises while hovered and a click runs its action.
class FeatureCard : public QWidget
{
    Q_OBJECT

public:
    FeatureCard(LineIcon icon, const QString &label, const QColor &accent, std::function<void()> action,
                QWidget *parent = nullptr);
    QString label() const { return m_label; }
    void click();
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override { return {116, 84 + 10 + 22 + 6}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    LineIcon m_icon;
    QString m_label;
    QColor m_accent;
    std::function<void()> m_action;
    void setHovered(bool on);

    QVariantAnimation *m_hover;
    QvHoverWatch *m_watch;
    bool m_hovered = false;
};

} // namespace qv
