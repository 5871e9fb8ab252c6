#include "ui/screens/parts/detail_icons.h"

#include <QPainter>

#include <algorithm>

namespace qv::detail {

namespace {

QPointF at(const QRectF &b, double x, double y) { return {b.left() + b.width() * x, b.top() + b.height() * y}; }

QRectF sub(const QRectF &b, double x, double y, double w, double h)
{
    return {b.left() + b.width() * x, b.top() + b.height() * y, b.width() * w, b.height() * h};
}

} // namespace

DetailIconView::DetailIconView(DetailIcon icon, const QColor &color, int px, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(color)
{
    setFixedSize(px, px);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DetailIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintDetailIcon(p, m_icon, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_color);
}

QIcon detailIcon(DetailIcon icon, const QColor &color, int px)
{
    const qreal dpr = 2.0;
    QPixmap pixmap(QSize(px, px) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintDetailIcon(p, icon, QRectF(0.5, 0.5, px - 1, px - 1), color);
    return QIcon(pixmap);
}

void paintDetailIcon(QPainter &p, DetailIcon icon, const QRectF &b, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, std::max(1.2, b.width() / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case DetailIcon::openInNew:
        p.drawPolyline(QPolygonF{at(b, 0.45, 0.15), at(b, 0.15, 0.15), at(b, 0.15, 0.85), at(b, 0.85, 0.85), at(b, 0.85, 0.55)});
        p.drawLine(at(b, 0.45, 0.55), at(b, 0.85, 0.15));
        p.drawPolyline(QPolygonF{at(b, 0.6, 0.15), at(b, 0.85, 0.15), at(b, 0.85, 0.4)});
        break;
    case DetailIcon::warning:
        p.drawPolygon(QPolygonF{at(b, 0.5, 0.1), at(b, 0.92, 0.86), at(b, 0.08, 0.86)});
        p.drawLine(at(b, 0.5, 0.38), at(b, 0.5, 0.6));
        p.drawPoint(at(b, 0.5, 0.74));
        break;
    case DetailIcon::help:
        p.drawEllipse(sub(b, 0.1, 0.1, 0.8, 0.8));
        p.drawArc(sub(b, 0.36, 0.26, 0.28, 0.26), -60 * 16, 240 * 16);
        p.drawLine(at(b, 0.57, 0.5), at(b, 0.5, 0.58));
        p.drawPoint(at(b, 0.5, 0.72));
        break;
    case DetailIcon::flask:
        p.drawPolygon(QPolygonF{at(b, 0.38, 0.12), at(b, 0.62, 0.12), at(b, 0.62, 0.38), at(b, 0.88, 0.88), at(b, 0.12, 0.88),
                                at(b, 0.38, 0.38)});
        p.drawLine(at(b, 0.25, 0.62), at(b, 0.75, 0.62));
        break;
    }
    p.restore();
}

} // namespace qv::detail
