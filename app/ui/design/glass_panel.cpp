#include "ui/design/glass_panel.h"

#include "ui/design/qv_backdrop.h"
#include "ui/design/qv_colors.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

GlassPanel::GlassPanel(QWidget *parent, int innerMargin, double radius, std::optional<QColor> fill, bool topHighlight)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_radius(radius)
    , m_fill(fill)
    , m_topHighlight(topHighlight)
{
    m_layout->setContentsMargins(innerMargin, innerMargin, innerMargin, innerMargin);
    m_layout->setSpacing(0);
}

void GlassPanel::setPadding(const QMargins &padding) { m_layout->setContentsMargins(padding); }

QColor GlassPanel::fillColor() const { return m_fill.value_or(QColor(0x16, 0x24, 0x32, 0x99)); }

void GlassPanel::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = std::min(m_radius, std::min(box.width(), box.height()) / 2);
    // Only what is repainted is drawn. A repaint clear of the rounded edge and its border (a
    // child's animation, say) needs no rounded clip and no border: both would rasterise the
    // whole outline for a few pixels.
    const QRect dirty = event->rect();
    const QRectF area(dirty);
    const bool clearOfEdge = box.adjusted(r, 1, -r, -1).contains(area) || box.adjusted(1, r, -1, -r).contains(area);
    QPainterPath shape;
    if (!clearOfEdge)
        shape.addRoundedRect(box, r, r);
    p.save();
    if (!clearOfEdge)
        p.setClipPath(shape);
    if (QvBackdrop *backdrop = QvBackdrop::behind(this)) {
        const QImage &blurred = backdrop->blurred();
        const QPoint origin = mapTo(backdrop, QPoint(0, 0));
        p.drawImage(area, blurred, area.translated(origin));
    }
    p.fillRect(dirty, fillColor());
    if (m_topHighlight) {
        QLinearGradient shimmer(QPointF(12, 0), QPointF(width() - 12, 0));
        shimmer.setColorAt(0, QColor(255, 255, 255, 0));
        shimmer.setColorAt(0.5, QColor(255, 255, 255, 0x33));
        shimmer.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRectF(12, 0, width() - 24, 1), shimmer);
    }
    p.restore();
    if (!clearOfEdge) {
        p.setPen(QPen(QvColors::hairline, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}

} // namespace qv
