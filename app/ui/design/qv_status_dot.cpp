#include "ui/design/qv_status_dot.h"

#include "ui/design/qv_colors.h"
#include "ui/design/qv_loop_clock.h"
#include "ui/design/qv_theme.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

namespace qv {

namespace {
constexpr int kPulseMs = 2800;
} // namespace

QvStatusDot::QvStatusDot(const QString &label, QvPillTone tone, QWidget *parent) : QWidget(parent), m_label(label), m_tone(tone)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Dim to full in 1.4 s, then back: one 2.8 s loop, 0.4 of opacity each way.
    // A pulse repaints the dot and its glow, not the label beside it.
    m_pulse = new QvLoopClock(
        this, kPulseMs, [](double phase) { return (sinePulsePhaseAfter(phase, (1.0 / 32) / 0.4) - phase) * kPulseMs; },
        [this] { update(dotRect()); });
}

void QvStatusDot::setLabel(const QString &label)
{
    m_label = label;
    updateGeometry();
    update();
}

QRect QvStatusDot::dotRect() const { return QRect(0, 0, 4 + 8 + 4, height()); }

bool QvStatusDot::isPulsing() const { return m_pulse->isRunning(); }

double QvStatusDot::dotOpacity() const { return isPulsing() ? 0.6 + 0.4 * sinePulse(m_pulse->phase()) : 0.6; }

QSize QvStatusDot::sizeHint() const
{
    const QFontMetricsF fm(qvFont(12, 500, 0.2));
    // 4 pixels each side of the dot leave room for its glow.
    return QSize(int(std::ceil(4 + 8 + 8 + fm.horizontalAdvance(m_label))), int(std::ceil(std::max(16.0, fm.height()))));
}

void QvStatusDot::paintEvent(QPaintEvent *event)
{
    const QColor dot = qvToneColors(m_tone).dot;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(dotOpacity());
    const QPointF c(4 + 4, height() / 2.0);
    QRadialGradient glow(c, 8);
    glow.setColorAt(0, QvColors::withAlpha(dot, 0.6));
    glow.setColorAt(1, QvColors::withAlpha(dot, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, 8, 8);
    p.setBrush(dot);
    p.drawEllipse(c, 4, 4);
    const QRectF label(4 + 8 + 8, 0, width(), height());
    if (!event->rect().intersects(label.toAlignedRect()))
        return; // a pulse
    p.setOpacity(1);
    p.setPen(QvColors::textMuted);
    p.setFont(qvFont(12, 500, 0.2));
    p.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

} // namespace qv
