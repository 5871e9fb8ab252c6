/*
 * Draws icons as vectors on a 24 by 24 grid scaled to the requested box. Three of them are handed
 * to paintLineIcon; the others are drawn here, starting from one round-capped pen in the caller's
 * colour. OverviewIconView is a fixed-size widget that paints through the same function and lets
 * mouse events pass to what lies beneath.
 */
#include "ui/widgets/overview_icons.h"

#include "ui/shell/line_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

void paintOverviewIcon(QPainter &p, OverviewIcon icon, const QRectF &box, const QColor &color)
{
    // Handled before p.save(), so these early returns leave the painter's state stack balanced.
    switch (icon) {
    case OverviewIcon::printer:
        paintLineIcon(p, LineIcon::printer, box, color);
        return;
    case OverviewIcon::barChart:
        paintLineIcon(p, LineIcon::barChart, box, color);
        return;
    case OverviewIcon::documents:
        paintLineIcon(p, LineIcon::documents, box, color);
        return;
    default:
        break;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // The shorter side sets the scale, which keeps the proportions: in a 48 by 24 box the icon is
    // 24 wide and sits at the left, not centred.
    const double s = std::min(box.width(), box.height());
    p.scale(s / 24.0, s / 24.0);
    // The width is in grid units and scales too: in a 12-pixel box the stroke is 1 pixel wide.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case OverviewIcon::exclamation:
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        p.drawLine(QPointF(12, 7), QPointF(12, 13));
        // The round cap turns this point into a dot as wide as the pen.
        p.drawPoint(QPointF(12, 16.8));
        break;
    case OverviewIcon::checkCircleFilled:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(QPen(QColor(0x0B, 0x14, 0x1E), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
        break;
    case OverviewIcon::layers:
        p.drawPolygon(QPolygonF({QPointF(12, 3), QPointF(21, 8), QPointF(12, 13), QPointF(3, 8)}));
        p.drawPolyline(QPolygonF({QPointF(3, 12), QPointF(12, 17), QPointF(21, 12)}));
        p.drawPolyline(QPolygonF({QPointF(3, 16), QPointF(12, 21), QPointF(21, 16)}));
        break;
    case OverviewIcon::calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2.5, 2.5);
        p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
        p.drawLine(QPointF(8, 3), QPointF(8, 7));
        p.drawLine(QPointF(16, 3), QPointF(16, 7));
        break;
    case OverviewIcon::pieChart: {
        QPainterPath path;
        path.moveTo(11, 4);
        // Angles are in degrees, counter-clockwise from three o'clock: from the top, 270 degrees
        // round to the right, leaving the upper right quarter open.
        path.arcTo(QRectF(3, 4, 16, 16), 90, 270);
        path.lineTo(11, 12);
        path.closeSubpath();
        p.drawPath(path);
        // drawPie counts in sixteenths of a degree. This quarter is centred on (13, 10), 2 right
        // of and 2 above the larger part's centre.
        p.drawPie(QRectF(5, 2, 16, 16), 0, 90 * 16);
        break;
    }
    default:
        break;
    }
    p.restore();
}

OverviewIconView::OverviewIconView(OverviewIcon icon, const QColor &color, int px, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(color)
{
    setFixedSize(px, px);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void OverviewIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintOverviewIcon(p, m_icon, QRectF(rect()), m_color);
}

} // namespace qv
