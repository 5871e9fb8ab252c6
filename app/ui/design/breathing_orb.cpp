#include "ui/design/breathing_orb.h"

#include "ui/design/qv_colors.h"

#include <QPainter>
#include <QRadialGradient>
#include <QVariantAnimation>

namespace qv {

BreathingOrb::BreathingOrb(double size, QWidget *parent) : QWidget(parent), m_size(size), m_breath(new QVariantAnimation(this))
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_breath->setDuration(4400);
    m_breath->setLoopCount(-1);
    m_breath->setStartValue(0.0);
    m_breath->setKeyValueAt(0.5, 1.0);
    m_breath->setEndValue(0.0);
    m_breath->setEasingCurve(QEasingCurve::InOutSine);
    connect(m_breath, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize BreathingOrb::sizeHint() const { return QSize(qRound(2 * m_size), qRound(2 * m_size)); }

bool BreathingOrb::isBreathing() const { return m_breath->state() == QAbstractAnimation::Running; }

double BreathingOrb::phase() const { return isBreathing() ? m_breath->currentValue().toDouble() : 0.0; }

void BreathingOrb::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_breath->start();
}

void BreathingOrb::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_breath->stop();
}

void BreathingOrb::paintEvent(QPaintEvent *)
{
    using namespace QvColors;
    const double t = phase();
    const double scale = 0.94 + 0.10 * t;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(0.85 + 0.15 * t);
    p.translate(width() / 2.0, height() / 2.0);
    p.scale(scale, scale);
    const double s = m_size, r = s / 2;
    p.setPen(Qt::NoPen);
    auto glow = [&p, r, s](QPointF centre, QColor c) {
        const double reach = r + 2 + 0.8 * s / 2;
        QRadialGradient g(centre, reach);
        g.setColorAt(0, withAlpha(c, 0.35));
        g.setColorAt(r / reach, withAlpha(c, 0.35 * 0.6));
        g.setColorAt(1, withAlpha(c, 0));
        p.setBrush(g);
        p.drawEllipse(centre, reach, reach);
    };
    glow(QPointF(0, 0), primary);
    glow(QPointF(0.15 * s, 0.15 * s), purple);
    QLinearGradient fill(QPointF(-r, -r), QPointF(r, r));
    fill.setColorAt(0, primary);
    fill.setColorAt(1, purple);
    p.setBrush(fill);
    p.drawEllipse(QPointF(0, 0), r, r);
    const double inner = r - 0.15 * s;
    QRadialGradient shine(QPointF(0, 0), inner);
    shine.setColorAt(0, QColor(255, 255, 255, qRound(255 * 0.45)));
    shine.setColorAt(1, QColor(255, 255, 255, 0));
    p.setBrush(shine);
    p.drawEllipse(QPointF(0, 0), inner, inner);
}

} // namespace qv
