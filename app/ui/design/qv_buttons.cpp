#include "ui/design/qv_buttons.h"

#include "ui/design/qv_colors.h"
#include "ui/design/qv_focus_mark.h"
#include "ui/design/qv_theme.h"
#include "ui/progress_view.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace qv {

using QvColors::mix;

QvButtonBase::QvButtonBase(const QString &label, Action action, std::optional<QvIconKind> icon, int hoverMs, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
    , m_action(std::move(action))
    , m_icon(icon)
    , m_hover(new QVariantAnimation(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    m_hover->setDuration(hoverMs);
    m_hover->setStartValue(0.0);
    m_hover->setEndValue(1.0);
    connect(m_hover, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void QvButtonBase::setLabel(const QString &label)
{
    m_label = label;
    updateGeometry();
    update();
}

void QvButtonBase::setAction(Action action)
{
    m_action = std::move(action);
    refreshCursor();
    update();
}

void QvButtonBase::trigger()
{
    if (!isActive())
        return;
    Q_EMIT triggered();
    // Copy: the action may replace itself.
    Action action = m_action;
    action();
}

double QvButtonBase::hoverProgress() const
{
    return m_hover->state() == QAbstractAnimation::Running ? m_hover->currentValue().toDouble() : (m_hovered ? 1.0 : 0.0);
}

void QvButtonBase::setHovered(bool on)
{
    if (m_hovered == on)
        return;
    m_hovered = on;
    const double from = hoverProgress();
    m_hover->stop();
    m_hover->setStartValue(from);
    m_hover->setEndValue(on ? 1.0 : 0.0);
    m_hover->start();
    update();
}

void QvButtonBase::refreshCursor() { setCursor(isActive() ? Qt::PointingHandCursor : Qt::ArrowCursor); }

void QvButtonBase::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void QvButtonBase::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void QvButtonBase::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void QvButtonBase::mouseReleaseEvent(QMouseEvent *event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        trigger();
}

void QvButtonBase::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        trigger();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- primary

QvPrimaryButton::QvPrimaryButton(const QString &label, Action action, std::optional<QvIconKind> icon, bool expand,
                                 QWidget *parent)
    : QvButtonBase(label, std::move(action), icon, 180, parent)
    , m_spinner(new ProgressView(this, 16, 2, Qt::white))
{
    setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spinner->hide();
    auto *glow = new QGraphicsDropShadowEffect(this);
    glow->setBlurRadius(24);
    glow->setOffset(0, 8);
    glow->setColor(QColor(0x81, 0xBB, 0x42, 0));
    glow->setEnabled(false);
    setGraphicsEffect(glow);
    connect(m_hover, &QVariantAnimation::valueChanged, this, [this, glow] {
        const double t = hoverProgress();
        glow->setEnabled(isActive() && t > 0);
        glow->setColor(QColor(0x81, 0xBB, 0x42, isActive() ? qRound(0x40 * t) : 0));
    });
    refreshCursor();
}

void QvPrimaryButton::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    m_spinner->setVisible(loading);
    refreshCursor();
    if (auto *glow = qobject_cast<QGraphicsDropShadowEffect *>(graphicsEffect())) {
        glow->setEnabled(glowShown());
        glow->setColor(QColor(0x81, 0xBB, 0x42, glowShown() ? 0x40 : 0));
    }
    update();
}

bool QvPrimaryButton::glowShown() const { return isActive() && m_hovered; }

QSize QvPrimaryButton::sizeHint() const
{
    const QFontMetricsF fm(qvFont(14, 700, 0.2));
    const double content = (m_icon ? 16 + 8 : 0) + fm.horizontalAdvance(m_label);
    return QSize(int(std::ceil(24 + content + 24)), int(std::ceil(14 + std::max(fm.height(), 16.0) + 14)));
}

void QvPrimaryButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_spinner->move((width() - 16) / 2, (height() - 16) / 2);
}

void QvPrimaryButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const double r = box.height() / 2;
    p.setPen(Qt::NoPen);
    if (isActive()) {
        QLinearGradient g(box.topLeft(), box.topRight());
        g.setColorAt(0, QvColors::primary);
        g.setColorAt(1, QvColors::primaryDark);
        p.setBrush(g);
    } else {
        p.setBrush(QvColors::hairline);
    }
    p.drawRoundedRect(box, r, r);
    if (hasFocus())
        paintFocusRing(p, box, r, isActive() ? QColor(255, 255, 255, 230) : focusRingColor());
    if (m_loading)
        return;
    const QFont font = qvFont(14, 700, 0.2);
    const QFontMetricsF fm(font);
    const double content = (m_icon ? 16 + 8 : 0) + fm.horizontalAdvance(m_label);
    double x = (width() - content) / 2;
    if (m_icon) {
        paintQvIcon(p, *m_icon, QRectF(x, (height() - 16) / 2.0, 16, 16), Qt::white);
        x += 16 + 8;
    }
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

// ---------------------------------------------------------------- ghost

QvGhostButton::QvGhostButton(const QString &label, Action action, std::optional<QvIconKind> icon, QWidget *parent)
    : QvButtonBase(label, std::move(action), icon, 160, parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize QvGhostButton::sizeHint() const
{
    const QFontMetricsF fm(qvFont(14, 600));
    const double content = (m_icon ? 15 + 8 : 0) + fm.horizontalAdvance(m_label);
    return QSize(int(std::ceil(20 + content + 20)), int(std::ceil(11 + std::max(fm.height(), 15.0) + 11)));
}

void QvGhostButton::paintEvent(QPaintEvent *)
{
    const double t = hoverProgress();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = box.height() / 2;
    p.setPen(QPen(mix(QvColors::hairline, QvColors::purpleLight, t), 1));
    p.setBrush(mix(QColor(255, 255, 255, 0), QvColors::hairline, t));
    p.drawRoundedRect(box, r, r);
    if (hasFocus())
        paintFocusRing(p, QRectF(rect()), r);
    const QFont font = qvFont(14, 600);
    const QFontMetricsF fm(font);
    const double content = (m_icon ? 15 + 8 : 0) + fm.horizontalAdvance(m_label);
    double x = (width() - content) / 2;
    if (m_icon) {
        paintQvIcon(p, *m_icon, QRectF(x, (height() - 15) / 2.0, 15, 15), QvColors::text);
        x += 15 + 8;
    }
    p.setFont(font);
    p.setPen(QvColors::text);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

} // namespace qv
