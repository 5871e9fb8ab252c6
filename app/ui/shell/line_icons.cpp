#include "ui/shell/line_icons.h"

#include <QPainterPath>
#include <QPixmap>

namespace qv {

namespace {

QPointF at(const QRectF &b, double x, double y) { return {b.left() + b.width() * x, b.top() + b.height() * y}; }

QRectF sub(const QRectF &b, double x, double y, double w, double h)
{
    return {b.left() + b.width() * x, b.top() + b.height() * y, b.width() * w, b.height() * h};
}

} // namespace

void paintLineIcon(QPainter &p, LineIcon icon, const QRectF &b, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max(1.2, b.width() / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double r = b.width() * 0.08;
    switch (icon) {
    case LineIcon::grid:
        for (double x : {0.1, 0.55})
            for (double y : {0.1, 0.55})
                p.drawRoundedRect(sub(b, x, y, 0.35, 0.35), r, r);
        break;
    case LineIcon::printer:
        p.drawRect(sub(b, 0.25, 0.1, 0.5, 0.25));
        p.drawRoundedRect(sub(b, 0.08, 0.35, 0.84, 0.38), r, r);
        p.drawRect(sub(b, 0.25, 0.6, 0.5, 0.3));
        break;
    case LineIcon::cloudDown:
    case LineIcon::cloudCheck: {
        QPainterPath c;
        c.moveTo(at(b, 0.25, 0.7));
        c.arcTo(sub(b, 0.05, 0.4, 0.3, 0.3), 270, -180);
        c.arcTo(sub(b, 0.25, 0.15, 0.45, 0.45), 180, -180);
        c.arcTo(sub(b, 0.6, 0.4, 0.3, 0.3), 90, -180);
        c.closeSubpath();
        p.drawPath(c);
        if (icon == LineIcon::cloudDown) {
            p.drawLine(at(b, 0.5, 0.42), at(b, 0.5, 0.9));
            p.drawLine(at(b, 0.38, 0.78), at(b, 0.5, 0.9));
            p.drawLine(at(b, 0.62, 0.78), at(b, 0.5, 0.9));
        } else {
            p.drawPolyline(QPolygonF{at(b, 0.38, 0.5), at(b, 0.47, 0.6), at(b, 0.64, 0.42)});
        }
        break;
    }
    case LineIcon::wrench:
        p.drawLine(at(b, 0.2, 0.8), at(b, 0.55, 0.45));
        p.drawArc(sub(b, 0.45, 0.1, 0.45, 0.45), 200 * 16, 290 * 16);
        break;
    case LineIcon::car:
        p.drawRoundedRect(sub(b, 0.08, 0.45, 0.84, 0.28), r, r);
        p.drawPolyline(QPolygonF{at(b, 0.2, 0.45), at(b, 0.3, 0.25), at(b, 0.7, 0.25), at(b, 0.8, 0.45)});
        p.drawEllipse(sub(b, 0.2, 0.66, 0.16, 0.16));
        p.drawEllipse(sub(b, 0.64, 0.66, 0.16, 0.16));
        break;
    case LineIcon::documents:
        p.drawRoundedRect(sub(b, 0.3, 0.1, 0.55, 0.65), r, r);
        p.drawPolyline(QPolygonF{at(b, 0.15, 0.3), at(b, 0.15, 0.9), at(b, 0.65, 0.9)});
        break;
    case LineIcon::clock:
        p.drawEllipse(sub(b, 0.1, 0.1, 0.8, 0.8));
        p.drawPolyline(QPolygonF{at(b, 0.5, 0.25), at(b, 0.5, 0.5), at(b, 0.68, 0.6)});
        break;
    case LineIcon::barChart:
        p.drawLine(at(b, 0.25, 0.85), at(b, 0.25, 0.5));
        p.drawLine(at(b, 0.5, 0.85), at(b, 0.5, 0.15));
        p.drawLine(at(b, 0.75, 0.85), at(b, 0.75, 0.35));
        break;
    case LineIcon::sliders:
        for (double y : {0.25, 0.5, 0.75})
            p.drawLine(at(b, 0.1, y), at(b, 0.9, y));
        p.setBrush(color);
        p.drawEllipse(at(b, 0.35, 0.25), b.width() * 0.08, b.width() * 0.08);
        p.drawEllipse(at(b, 0.65, 0.5), b.width() * 0.08, b.width() * 0.08);
        p.drawEllipse(at(b, 0.3, 0.75), b.width() * 0.08, b.width() * 0.08);
        break;
    case LineIcon::logout:
        p.drawPolyline(QPolygonF{at(b, 0.55, 0.15), at(b, 0.15, 0.15), at(b, 0.15, 0.85), at(b, 0.55, 0.85)});
        p.drawLine(at(b, 0.4, 0.5), at(b, 0.9, 0.5));
        p.drawPolyline(QPolygonF{at(b, 0.75, 0.35), at(b, 0.9, 0.5), at(b, 0.75, 0.65)});
        break;
    case LineIcon::refresh:
    case LineIcon::sync:
        p.drawArc(sub(b, 0.15, 0.15, 0.7, 0.7), 60 * 16, 270 * 16);
        p.drawPolyline(QPolygonF{at(b, 0.6, 0.1), at(b, 0.7, 0.22), at(b, 0.56, 0.3)});
        break;
    case LineIcon::sidebar:
        p.drawRoundedRect(sub(b, 0.1, 0.15, 0.8, 0.7), r, r);
        p.drawLine(at(b, 0.4, 0.15), at(b, 0.4, 0.85));
        break;
    case LineIcon::tag: {
        QPolygonF t{at(b, 0.1, 0.1), at(b, 0.5, 0.1), at(b, 0.9, 0.5), at(b, 0.5, 0.9), at(b, 0.1, 0.5)};
        p.drawPolygon(t);
        p.drawEllipse(sub(b, 0.25, 0.25, 0.12, 0.12));
        break;
    }
    case LineIcon::bell:
        p.drawArc(sub(b, 0.22, 0.12, 0.56, 0.6), 0, 180 * 16);
        p.drawLine(at(b, 0.22, 0.42), at(b, 0.22, 0.7));
        p.drawLine(at(b, 0.78, 0.42), at(b, 0.78, 0.7));
        p.drawLine(at(b, 0.12, 0.72), at(b, 0.88, 0.72));
        p.drawLine(at(b, 0.42, 0.86), at(b, 0.58, 0.86));
        break;
    case LineIcon::sweep:
        p.drawLine(at(b, 0.75, 0.1), at(b, 0.45, 0.55));
        p.drawPolygon(QPolygonF{at(b, 0.3, 0.5), at(b, 0.6, 0.6), at(b, 0.5, 0.9), at(b, 0.1, 0.8)});
        break;
    case LineIcon::search:
        p.drawEllipse(sub(b, 0.12, 0.12, 0.55, 0.55));
        p.drawLine(at(b, 0.6, 0.6), at(b, 0.88, 0.88));
        break;
    case LineIcon::qrCode:
        p.drawRect(sub(b, 0.1, 0.1, 0.3, 0.3));
        p.drawRect(sub(b, 0.6, 0.1, 0.3, 0.3));
        p.drawRect(sub(b, 0.1, 0.6, 0.3, 0.3));
        p.drawPoint(at(b, 0.7, 0.7));
        p.drawPoint(at(b, 0.85, 0.85));
        break;
    case LineIcon::sort:
        p.drawLine(at(b, 0.1, 0.25), at(b, 0.9, 0.25));
        p.drawLine(at(b, 0.1, 0.5), at(b, 0.65, 0.5));
        p.drawLine(at(b, 0.1, 0.75), at(b, 0.4, 0.75));
        break;
    case LineIcon::allInclusive:
        p.drawEllipse(sub(b, 0.05, 0.3, 0.45, 0.4));
        p.drawEllipse(sub(b, 0.5, 0.3, 0.45, 0.4));
        break;
    case LineIcon::checkCircle:
        p.drawEllipse(sub(b, 0.1, 0.1, 0.8, 0.8));
        [[fallthrough]];
    case LineIcon::check:
        p.drawPolyline(QPolygonF{at(b, 0.3, 0.5), at(b, 0.45, 0.65), at(b, 0.72, 0.36)});
        break;
    case LineIcon::folder:
    case LineIcon::folderZip:
    case LineIcon::folderOpen: {
        // A folder with its tab; open: the front flap tilted; zip: a zipper down its middle.
        QPainterPath f;
        f.moveTo(at(b, 0.08, 0.82));
        f.lineTo(at(b, 0.08, 0.2));
        f.lineTo(at(b, 0.38, 0.2));
        f.lineTo(at(b, 0.46, 0.3));
        f.lineTo(at(b, 0.92, 0.3));
        f.lineTo(at(b, 0.92, icon == LineIcon::folderOpen ? 0.45 : 0.82));
        if (icon != LineIcon::folderOpen)
            f.closeSubpath();
        p.drawPath(f);
        if (icon == LineIcon::folderOpen) {
            p.drawPolygon(QPolygonF{at(b, 0.08, 0.82), at(b, 0.22, 0.45), at(b, 0.98, 0.45), at(b, 0.84, 0.82)});
        } else if (icon == LineIcon::folderZip) {
            for (double y : {0.38, 0.52})
                p.drawLine(at(b, 0.46, y), at(b, 0.54, y));
            p.drawRect(sub(b, 0.44, 0.6, 0.12, 0.12));
        }
        break;
    }
    case LineIcon::restore:
        // A clock face turned back: an arc with its arrow at the left and the hands inside.
        p.drawArc(sub(b, 0.18, 0.12, 0.72, 0.76), 200 * 16, -300 * 16);
        p.drawPolyline(QPolygonF{at(b, 0.08, 0.48), at(b, 0.2, 0.62), at(b, 0.32, 0.5)});
        p.drawPolyline(QPolygonF{at(b, 0.54, 0.3), at(b, 0.54, 0.52), at(b, 0.68, 0.62)});
        break;
    case LineIcon::eye: {
        QPainterPath e;
        e.moveTo(at(b, 0.05, 0.5));
        e.quadTo(at(b, 0.5, 0.05), at(b, 0.95, 0.5));
        e.quadTo(at(b, 0.5, 0.95), at(b, 0.05, 0.5));
        p.drawPath(e);
        p.drawEllipse(sub(b, 0.38, 0.38, 0.24, 0.24));
        break;
    }
    case LineIcon::openInNew:
        p.drawPolyline(QPolygonF{at(b, 0.45, 0.15), at(b, 0.15, 0.15), at(b, 0.15, 0.85), at(b, 0.85, 0.85), at(b, 0.85, 0.55)});
        p.drawLine(at(b, 0.45, 0.55), at(b, 0.88, 0.12));
        p.drawPolyline(QPolygonF{at(b, 0.6, 0.12), at(b, 0.88, 0.12), at(b, 0.88, 0.4)});
        break;
    case LineIcon::calendar:
        p.drawRoundedRect(sub(b, 0.1, 0.18, 0.8, 0.72), r, r);
        p.drawLine(at(b, 0.1, 0.4), at(b, 0.9, 0.4));
        p.drawLine(at(b, 0.32, 0.08), at(b, 0.32, 0.26));
        p.drawLine(at(b, 0.68, 0.08), at(b, 0.68, 0.26));
        break;
    case LineIcon::download:
        p.drawLine(at(b, 0.5, 0.1), at(b, 0.5, 0.65));
        p.drawPolyline(QPolygonF{at(b, 0.28, 0.45), at(b, 0.5, 0.67), at(b, 0.72, 0.45)});
        p.drawPolyline(QPolygonF{at(b, 0.12, 0.7), at(b, 0.12, 0.88), at(b, 0.88, 0.88), at(b, 0.88, 0.7)});
        break;
    case LineIcon::box:
        p.drawRect(sub(b, 0.12, 0.3, 0.76, 0.58));
        p.drawPolyline(QPolygonF{at(b, 0.12, 0.3), at(b, 0.3, 0.12), at(b, 0.7, 0.12), at(b, 0.88, 0.3)});
        p.drawLine(at(b, 0.4, 0.45), at(b, 0.6, 0.45));
        break;
    case LineIcon::bookmark:
        p.drawPolygon(QPolygonF{at(b, 0.25, 0.1), at(b, 0.75, 0.1), at(b, 0.75, 0.9), at(b, 0.5, 0.7), at(b, 0.25, 0.9)});
        break;
    case LineIcon::bin:
        p.drawLine(at(b, 0.12, 0.22), at(b, 0.88, 0.22));
        p.drawPolyline(QPolygonF{at(b, 0.22, 0.22), at(b, 0.28, 0.9), at(b, 0.72, 0.9), at(b, 0.78, 0.22)});
        p.drawLine(at(b, 0.4, 0.1), at(b, 0.6, 0.1));
        break;
    case LineIcon::hash:
        p.drawLine(at(b, 0.4, 0.1), at(b, 0.3, 0.9));
        p.drawLine(at(b, 0.7, 0.1), at(b, 0.6, 0.9));
        p.drawLine(at(b, 0.15, 0.35), at(b, 0.85, 0.35));
        p.drawLine(at(b, 0.15, 0.65), at(b, 0.85, 0.65));
        break;
    case LineIcon::place: {
        QPainterPath pin;
        pin.moveTo(at(b, 0.5, 0.92));
        pin.arcTo(sub(b, 0.2, 0.08, 0.6, 0.6), 220, -260);
        pin.closeSubpath();
        p.drawPath(pin);
        p.drawEllipse(sub(b, 0.42, 0.3, 0.16, 0.16));
        break;
    }
    case LineIcon::minusCircle:
        p.drawEllipse(sub(b, 0.1, 0.1, 0.8, 0.8));
        p.drawLine(at(b, 0.3, 0.5), at(b, 0.7, 0.5));
        break;
    case LineIcon::noImage:
        p.drawRoundedRect(sub(b, 0.1, 0.15, 0.8, 0.7), r, r);
        p.drawPolyline(QPolygonF{at(b, 0.15, 0.75), at(b, 0.4, 0.5), at(b, 0.6, 0.7), at(b, 0.85, 0.45)});
        p.drawLine(at(b, 0.1, 0.9), at(b, 0.9, 0.1));
        break;
    case LineIcon::commit:
        p.drawEllipse(sub(b, 0.32, 0.32, 0.36, 0.36));
        p.drawLine(at(b, 0.05, 0.5), at(b, 0.32, 0.5));
        p.drawLine(at(b, 0.68, 0.5), at(b, 0.95, 0.5));
        break;
    case LineIcon::tune:
        p.drawLine(at(b, 0.1, 0.3), at(b, 0.9, 0.3));
        p.drawLine(at(b, 0.1, 0.7), at(b, 0.9, 0.7));
        p.drawLine(at(b, 0.65, 0.15), at(b, 0.65, 0.45));
        p.drawLine(at(b, 0.35, 0.55), at(b, 0.35, 0.85));
        break;
    case LineIcon::close:
        p.drawLine(at(b, 0.25, 0.25), at(b, 0.75, 0.75));
        p.drawLine(at(b, 0.75, 0.25), at(b, 0.25, 0.75));
        break;
    case LineIcon::back:
        p.drawLine(at(b, 0.2, 0.5), at(b, 0.85, 0.5));
        p.drawPolyline(QPolygonF{at(b, 0.45, 0.22), at(b, 0.2, 0.5), at(b, 0.45, 0.78)});
        break;
    }
    p.restore();
}

LineIconView::LineIconView(LineIcon icon, const QColor &color, int px, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(color)
{
    setFixedSize(px, px);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineIconView::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void LineIconView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintLineIcon(p, m_icon, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_color);
}

QIcon lineIcon(LineIcon icon, const QColor &color, int px)
{
    QPixmap pm(px * 2, px * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paintLineIcon(p, icon, QRectF(0, 0, px, px), color);
    p.end();
    return QIcon(pm);
}

} // namespace qv
