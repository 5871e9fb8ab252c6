/*
 * Paints an orb whose scale and opacity follow one value, the sine pulse of a looping clock's
 * phase. The clock is given a function that says how long the current picture may stand, so
 * repaints follow visible change rather than a fixed rate. paintEvent reads the phase afresh and
 * keeps nothing.
 */
#include "ui/design/breathing_orb.h"

#include "ui/design/qv_colors.h"
#include "ui/design/qv_loop_clock.h"

#include <QPainter>
#include <QRadialGradient>

namespace qv {

namespace {
constexpr int kBreathMs = 4400;
} // namespace

BreathingOrb::BreathingOrb(double size, QWidget *parent) : QWidget(parent), m_size(size)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_breath = new QvLoopClock(this, kBreathMs, [this](double phase) {
        // The outer glow's reach grows by a tenth; the opacity moves by 0.15 of a full breath.
        const double reach = (m_size / 2 + 2 + 0.4 * m_size) * 0.10 * devicePixelRatioF();
        // The smaller step wins. At size 100 and pixel ratio 1 the glow grows by 9.2 pixels, so
        // one pixel is 0.109 of a breath, ahead of the opacity's 0.208. The floor of 1 avoids
        // dividing by a tiny reach.
        const double step = std::min(1 / std::max(reach, 1.0), (1.0 / 32) / 0.15);
        return (sinePulsePhaseAfter(phase, step) - phase) * kBreathMs;
    });
}

QSize BreathingOrb::sizeHint() const { return QSize(qRound(2 * m_size), qRound(2 * m_size)); }

bool BreathingOrb::isBreathing() const { return m_breath->isRunning(); }

double BreathingOrb::phase() const { return isBreathing() ? sinePulse(m_breath->phase()) : 0.0; }

void BreathingOrb::paintEvent(QPaintEvent *)
{
    using namespace QvColors;
    const double t = phase();
    const double scale = 0.94 + 0.10 * t;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(0.85 + 0.15 * t);
    // With the origin in the middle, the scaling grows the orb evenly around its centre.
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
    // The glows go first; the orb's fill then covers their inner part.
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
