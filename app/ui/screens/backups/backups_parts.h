#pragma once

#include "ui/design/glass_panel.h"
#include "ui/shell/line_icons.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QPushButton>

#include <functional>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace qv {
class QvLoopClock;
}

namespace qv::backups {

using Action = std::function<void()>;

// A rounded translucent card: a round badge with the icon on a diagonal gradient of two
// colours, the title (18 px, bold) over the subtitle (12.5 px, grey), then the content.
class Panel : public GlassPanel
{
    Q_OBJECT

public:
    Panel(LineIcon icon, const QColor &from, const QColor &to, const QString &title, const QString &subtitle,
          QWidget *parent = nullptr);
    QVBoxLayout *body() const { return m_body; }
    QString title() const;
    QString subtitle() const;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    QVBoxLayout *m_body;
};

// A small tile tinted with its accent: the icon and label in the accent, the value in bold.
class MiniStat : public QFrame
{
    Q_OBJECT

public:
    MiniStat(const QString &label, LineIcon icon, const QColor &accent, QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString label() const;
    QString value() const;

private:
    QLabel *m_label;
    QLabel *m_value;
};

// A red-tinted box with an error icon and the message.
class ErrorBanner : public QFrame
{
    Q_OBJECT

public:
    explicit ErrorBanner(QWidget *parent = nullptr);
    void setMessage(const QString &message);
    // The message as shown (a very long one cut with "…").
    QString message() const;

private:
    QLabel *m_message;
    QString m_full;
};

// A compact outlined button with a small icon and a 12 px label; disabled without an action.
class SmallButton : public QPushButton
{
    Q_OBJECT

public:
    SmallButton(LineIcon icon, const QString &label, QWidget *parent = nullptr);
    void setAction(Action action);
    bool hasAction() const { return bool(m_action); }

private:
    Action m_action;
};

// A rounded chip; selected: violet tint and border, bold light label; without an action its
// label is dark grey and it ignores clicks. A change of look blends over lookMs.
class FreqChip : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int lookMs = 120;

    explicit FreqChip(const QString &label, QWidget *parent = nullptr);
    void setSelected(bool on);
    bool isSelected() const { return m_selected; }
    void setAction(Action action);
    bool hasAction() const { return bool(m_action); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Runs while the look changes; stopped at the settled look.
    QVariantAnimation *lookAnimation() const { return m_anim; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Look
    {
        QColor fill;
        QColor border;
        QColor label;
        int weight = 500;
        bool operator==(const Look &) const = default;
    };
    Look settledLook() const;
    Look shownLook() const;
    void restyle();

    bool m_selected = false;
    Action m_action;
    Look m_from;
    Look m_to;
    QVariantAnimation *m_anim;
};

// An on/off switch.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(44, 24); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A filled action button in an accent colour with an icon.
class FilledButton : public QPushButton
{
    Q_OBJECT

public:
    FilledButton(LineIcon icon, const QString &label, const QColor &accent, QWidget *parent = nullptr);
    void setAction(Action action);

private:
    Action m_action;
};

// The dark progress bar of the cards: a fraction, or a moving bar without one.
class RunBar : public QWidget
{
    Q_OBJECT

public:
    explicit RunBar(QWidget *parent = nullptr);
    // nothing: indeterminate.
    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return m_fraction; }
    QSize sizeHint() const override { return QSize(200, 6); }

    // The indeterminate band runs (only while on screen).
    bool isRunning() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<double> m_fraction;
    QvLoopClock *m_run = nullptr; // while indeterminate
};

} // namespace qv::backups
