#include "ui/shell/shell_glyphs.h"

#include <QPainterPath>

#include <cmath>

namespace qv {

namespace {

QPointF at(const QRectF &b, double x, double y) { return {b.left() + b.width() * x, b.top() + b.height() * y}; }

QRectF sub(const QRectF &b, double x, double y, double w, double h)
{
    return {b.left() + b.width() * x, b.top() + b.height() * y, b.width() * w, b.height() * h};
}

QPainterPath bellPath(const QRectF &b)
{
    QPainterPath path;
    path.moveTo(at(b, 0.18, 0.74));
    path.lineTo(at(b, 0.24, 0.62));
    path.lineTo(at(b, 0.24, 0.42));
    path.arcTo(sub(b, 0.24, 0.14, 0.52, 0.56), 180, -180);
    path.lineTo(at(b, 0.76, 0.62));
    path.lineTo(at(b, 0.82, 0.74));
    path.closeSubpath();
    return path;
}

void downArrow(QPainter &p, const QRectF &b, double top, double bottom)
{
    p.drawLine(at(b, 0.5, top), at(b, 0.5, bottom));
    p.drawPolyline(QPolygonF{at(b, 0.34, bottom - 0.16), at(b, 0.5, bottom), at(b, 0.66, bottom - 0.16)});
}

} // namespace

void paintGlyph(QPainter &p, Glyph glyph, const QRectF &b, const QColor &color)
{
    switch (glyph) {
    case Glyph::wrench:
        return paintLineIcon(p, LineIcon::wrench, b, color);
    case Glyph::car:
        return paintLineIcon(p, LineIcon::car, b, color);
    case Glyph::sync:
        return paintLineIcon(p, LineIcon::sync, b, color);
    case Glyph::cloudDown:
        return paintLineIcon(p, LineIcon::cloudDown, b, color);
    case Glyph::printer:
        return paintLineIcon(p, LineIcon::printer, b, color);
    case Glyph::bell:
        return paintLineIcon(p, LineIcon::bell, b, color);
    case Glyph::trash:
        return paintLineIcon(p, LineIcon::bin, b, color);
    case Glyph::close:
        return paintLineIcon(p, LineIcon::close, b, color);
    default:
        break;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max(1.2, b.width() / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::systemUpdate:
        // A device outline with a downward arrow inside.
        p.drawRoundedRect(sub(b, 0.26, 0.06, 0.48, 0.88), b.width() * 0.08, b.width() * 0.08);
        downArrow(p, b, 0.26, 0.7);
        break;
    case Glyph::download:
        downArrow(p, b, 0.1, 0.66);
        p.drawLine(at(b, 0.18, 0.88), at(b, 0.82, 0.88));
        break;
    case Glyph::cloudOff: {
        QPainterPath c;
        c.moveTo(at(b, 0.25, 0.75));
        c.arcTo(sub(b, 0.05, 0.45, 0.3, 0.3), 270, -180);
        c.arcTo(sub(b, 0.25, 0.2, 0.45, 0.45), 180, -180);
        c.arcTo(sub(b, 0.6, 0.45, 0.3, 0.3), 90, -180);
        c.closeSubpath();
        p.drawPath(c);
        p.drawLine(at(b, 0.1, 0.1), at(b, 0.9, 0.9));
        break;
    }
    case Glyph::verified: {
        QPolygonF star;
        for (int i = 0; i < 16; ++i) {
            const double a = i * M_PI / 8;
            const double r = (i % 2 ? 0.36 : 0.44);
            star << at(b, 0.5 + r * std::cos(a), 0.5 + r * std::sin(a));
        }
        p.drawPolygon(star);
        p.drawPolyline(QPolygonF{at(b, 0.34, 0.5), at(b, 0.46, 0.62), at(b, 0.67, 0.4)});
        break;
    }
    case Glyph::wifi:
        p.drawArc(sub(b, 0.06, 0.2, 0.88, 0.88), 45 * 16, 90 * 16);
        p.drawArc(sub(b, 0.2, 0.36, 0.6, 0.6), 45 * 16, 90 * 16);
        p.drawArc(sub(b, 0.34, 0.52, 0.32, 0.32), 45 * 16, 90 * 16);
        p.setBrush(color);
        p.drawEllipse(at(b, 0.5, 0.82), b.width() * 0.05, b.width() * 0.05);
        break;
    case Glyph::bellFilled:
        p.setBrush(color);
        p.drawPath(bellPath(b));
        p.drawLine(at(b, 0.42, 0.86), at(b, 0.58, 0.86));
        break;
    case Glyph::bellOff:
        p.drawPath(bellPath(b));
        p.drawLine(at(b, 0.42, 0.86), at(b, 0.58, 0.86));
        p.drawLine(at(b, 0.1, 0.1), at(b, 0.9, 0.9));
        break;
    case Glyph::history:
        p.drawArc(sub(b, 0.12, 0.12, 0.76, 0.76), 160 * 16, -320 * 16);
        p.drawPolyline(QPolygonF{at(b, 0.1, 0.3), at(b, 0.15, 0.45), at(b, 0.3, 0.4)});
        p.drawPolyline(QPolygonF{at(b, 0.5, 0.3), at(b, 0.5, 0.5), at(b, 0.64, 0.6)});
        break;
    case Glyph::arrowRight:
        p.drawLine(at(b, 0.15, 0.5), at(b, 0.85, 0.5));
        p.drawPolyline(QPolygonF{at(b, 0.6, 0.25), at(b, 0.85, 0.5), at(b, 0.6, 0.75)});
        break;
    case Glyph::circle:
        p.drawEllipse(sub(b, 0.12, 0.12, 0.76, 0.76));
        break;
    case Glyph::checkCircleFilled:
        p.setBrush(color);
        p.drawEllipse(sub(b, 0.08, 0.08, 0.84, 0.84));
        p.setPen(QPen(QColor(0x0B, 0x12, 0x20), pen.widthF() * 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF{at(b, 0.3, 0.5), at(b, 0.45, 0.65), at(b, 0.72, 0.36)});
        break;
    default:
        break;
    }
    p.restore();
}

GlyphView::GlyphView(Glyph glyph, const QColor &color, int px, QWidget *parent) : QWidget(parent), m_glyph(glyph), m_color(color)
{
    setFixedSize(px, px);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GlyphView::setGlyph(Glyph glyph, const QColor &color)
{
    if (glyph == m_glyph && color == m_color)
        return;
    m_glyph = glyph;
    m_color = color;
    update();
}

void GlyphView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintGlyph(p, m_glyph, QRectF(rect()), m_color);
}

} // namespace qv
