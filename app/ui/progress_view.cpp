#include "ui/progress_view.h"

#include "ui/design/qv_loop_clock.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace {

constexpr int kTurnMs = 1400;

// The arc over one loop, in degrees: it grows from 30 to 270 and back while the whole spinner
// turns twice.
double sweepAt(double t) { return 30 + 240 * (0.5 - 0.5 * std::cos(2 * M_PI * t)); }
double startAt(double t) { return -360.0 * t * 2 - sweepAt(t) / 2; }

} // namespace

ProgressView::ProgressView(QWidget *parent, int diameter, double stroke, QColor color)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_stroke(stroke)
    , m_color(color)
    , m_spin(new QvLoopClock(this, kTurnMs, [this](double phase) { return frameMs(phase); }))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool ProgressView::isSpinning() const { return m_spin->isRunning(); }

QRectF ProgressView::arcBox() const
{
    const double inset = m_stroke / 2 + 1;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

double ProgressView::frameMs(double phase) const
{
    // Degrees a loop: the start turns at 720 less half the sweep's change, the end at 720 less
    // one and a half times it.
    const double sweepRate = 240 * M_PI * std::sin(2 * M_PI * phase);
    const double fastest = std::max(std::abs(720 + sweepRate / 2), std::abs(720 + 1.5 * sweepRate));
    const double radius = arcBox().width() / 2 * devicePixelRatioF();
    const double pixelsPerLoop = fastest * M_PI / 180 * std::max(radius, 1.0);
    return kTurnMs / pixelsPerLoop;
}

void ProgressView::paintEvent(QPaintEvent *)
{
    const double t = m_spin->phase();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_stroke, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    const double sweep = sweepAt(t);
    p.drawArc(arcBox(), int(startAt(t) * 16), int(-sweep * 16));
}

} // namespace qv
