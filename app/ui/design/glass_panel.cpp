#include "ui/design/glass_panel.h"

#include "ui/design/qv_backdrop.h"
#include "ui/design/qv_colors.h"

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

void GlassPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = std::min(m_radius, std::min(box.width(), box.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, r, r);
    p.save();
    p.setClipPath(shape);
    if (QvBackdrop *backdrop = QvBackdrop::behind(this)) {
        const QImage &blurred = backdrop->blurred();
        const QPoint origin = mapTo(backdrop, QPoint(0, 0));
        p.drawImage(QPointF(0, 0), blurred, QRectF(QPointF(origin), QSizeF(size())));
    }
    p.fillRect(rect(), fillColor());
    if (m_topHighlight) {
        QLinearGradient shimmer(QPointF(12, 0), QPointF(width() - 12, 0));
        shimmer.setColorAt(0, QColor(255, 255, 255, 0));
        shimmer.setColorAt(0.5, QColor(255, 255, 255, 0x33));
        shimmer.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(QRectF(12, 0, width() - 24, 1), shimmer);
    }
    p.restore();
    p.setPen(QPen(QvColors::hairline, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

} // namespace qv
