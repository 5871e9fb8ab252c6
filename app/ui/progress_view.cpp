#include "ui/progress_view.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace qv {

ProgressView::ProgressView(QWidget *parent, int diameter, double stroke, QColor color)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_stroke(stroke)
    , m_color(color)
    , m_spin(new QVariantAnimation(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(1.0);
    m_spin->setDuration(1400);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

bool ProgressView::isSpinning() const { return m_spin->state() == QAbstractAnimation::Running; }

void ProgressView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_spin->start();
}

void ProgressView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spin->stop();
}

void ProgressView::paintEvent(QPaintEvent *)
{
    const double t = m_spin->currentValue().toDouble();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_stroke, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    const double inset = m_stroke / 2 + 1;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // The arc grows and shrinks while the whole spinner turns.
    const double sweep = 30 + 240 * (0.5 - 0.5 * std::cos(2 * M_PI * t));
    const double start = -360.0 * t * 2 - sweep / 2;
    p.drawArc(r, int(start * 16), int(-sweep * 16));
}

} // namespace qv
