/*
 * Draws the settings screen's icons as strokes and hands them out as paint callbacks. Shapes are
 * given in fractions of the target box, so the same icon scales to any size. The iconPaint
 * overloads turn an icon of either enum into one IconPaint, and PaintedIcon keeps such a callback
 * with a colour and runs it on each repaint.
 */
#include "ui/screens/settings/settings_icons.h"

#include <QPainterPath>

namespace qv {

namespace {

// Maps fractions of the box to painter coordinates: in an 18 x 18 box at the origin, (0.5, 0.3)
// becomes (9, 5.4).
QPointF at(const QRectF &b, double x, double y) { return {b.left() + b.width() * x, b.top() + b.height() * y}; }

QRectF sub(const QRectF &b, double x, double y, double w, double h)
{
    return {b.left() + b.width() * x, b.top() + b.height() * y, b.width() * w, b.height() * h};
}

} // namespace

void paintSettingsIcon(QPainter &p, SettingsIcon icon, const QRectF &b, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the box, 18 / 11 or about 1.6 px at 18 px, and stays at 1.2 px for
    // boxes narrower than 13.2 px so that small icons don't fade.
    p.setPen(QPen(color, std::max(1.2, b.width() / 11.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const double r = b.width() * 0.08;
    switch (icon) {
    case SettingsIcon::globe:
        p.drawEllipse(sub(b, 0.1, 0.1, 0.8, 0.8));
        p.drawEllipse(sub(b, 0.32, 0.1, 0.36, 0.8));
        p.drawLine(at(b, 0.1, 0.5), at(b, 0.9, 0.5));
        break;
    case SettingsIcon::ruler:
        p.drawRoundedRect(sub(b, 0.05, 0.3, 0.9, 0.4), r, r);
        // The middle tick reaches down to 0.55, its neighbours to 0.47. The == test on a double
        // holds because both sides are the same literal.
        for (double x : {0.25, 0.45, 0.65})
            p.drawLine(at(b, x, 0.3), at(b, x, x == 0.45 ? 0.55 : 0.47));
        break;
    case SettingsIcon::network:
        p.drawRoundedRect(sub(b, 0.38, 0.08, 0.24, 0.22), r, r);
        p.drawRoundedRect(sub(b, 0.08, 0.7, 0.24, 0.22), r, r);
        p.drawRoundedRect(sub(b, 0.68, 0.7, 0.24, 0.22), r, r);
        p.drawLine(at(b, 0.5, 0.3), at(b, 0.5, 0.5));
        p.drawPolyline(QPolygonF{at(b, 0.2, 0.7), at(b, 0.2, 0.5), at(b, 0.8, 0.5), at(b, 0.8, 0.7)});
        break;
    case SettingsIcon::speaker: {
        QPainterPath s;
        s.moveTo(at(b, 0.1, 0.38));
        s.lineTo(at(b, 0.28, 0.38));
        s.lineTo(at(b, 0.5, 0.18));
        s.lineTo(at(b, 0.5, 0.82));
        s.lineTo(at(b, 0.28, 0.62));
        s.lineTo(at(b, 0.1, 0.62));
        s.closeSubpath();
        p.drawPath(s);
        // Qt counts arc angles in sixteenths of a degree, from three o'clock counterclockwise.
        // Starting at -60 and spanning 120 degrees gives a wave that bulges to the right.
        p.drawArc(sub(b, 0.45, 0.32, 0.25, 0.36), -60 * 16, 120 * 16);
        p.drawArc(sub(b, 0.45, 0.18, 0.45, 0.64), -60 * 16, 120 * 16);
        break;
    }
    case SettingsIcon::windowTab:
        p.drawRoundedRect(sub(b, 0.08, 0.15, 0.84, 0.7), r, r);
        p.drawLine(at(b, 0.08, 0.35), at(b, 0.92, 0.35));
        p.drawLine(at(b, 0.45, 0.15), at(b, 0.45, 0.35));
        break;
    case SettingsIcon::route:
        p.drawEllipse(sub(b, 0.08, 0.72, 0.2, 0.2));
        p.drawEllipse(sub(b, 0.72, 0.08, 0.2, 0.2));
        p.drawPolyline(QPolygonF{at(b, 0.28, 0.82), at(b, 0.7, 0.82), at(b, 0.7, 0.55), at(b, 0.3, 0.55), at(b, 0.3, 0.18),
                                 at(b, 0.72, 0.18)});
        break;
    case SettingsIcon::info:
        p.drawEllipse(sub(b, 0.1, 0.1, 0.8, 0.8));
        p.drawLine(at(b, 0.5, 0.45), at(b, 0.5, 0.7));
        // A point takes its size from the pen, and the round cap makes it a dot as wide as the
        // stroke.
        p.drawPoint(at(b, 0.5, 0.32));
        break;
    case SettingsIcon::printOff:
        paintLineIcon(p, LineIcon::printer, b, color);
        p.drawLine(at(b, 0.1, 0.1), at(b, 0.9, 0.9));
        break;
    case SettingsIcon::label: {
        QPainterPath t;
        t.moveTo(at(b, 0.1, 0.25));
        t.lineTo(at(b, 0.65, 0.25));
        t.lineTo(at(b, 0.9, 0.5));
        t.lineTo(at(b, 0.65, 0.75));
        t.lineTo(at(b, 0.1, 0.75));
        t.closeSubpath();
        p.drawPath(t);
        p.drawEllipse(sub(b, 0.6, 0.45, 0.1, 0.1));
        break;
    }
    }
    p.restore();
}

IconPaint iconPaint(LineIcon icon)
{
    // The icon is captured by value, so the callback can be stored and run long after this call
    // returns.
    return [icon](QPainter &p, const QRectF &b, const QColor &c) { paintLineIcon(p, icon, b, c); };
}

IconPaint iconPaint(SettingsIcon icon)
{
    return [icon](QPainter &p, const QRectF &b, const QColor &c) { paintSettingsIcon(p, icon, b, c); };
}

PaintedIcon::PaintedIcon(IconPaint paint, const QColor &color, int px, QWidget *parent)
    : QWidget(parent)
    , m_paint(std::move(paint))
    , m_color(color)
{
    setFixedSize(px, px);
    // Clicks pass through to the widget beneath, so an icon on a clickable parent doesn't swallow
    // them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaintedIcon::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void PaintedIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Calling an empty std::function would throw, so without a callback the widget just stays
    // blank.
    if (m_paint)
        m_paint(p, QRectF(rect()), m_color);
}

} // namespace qv
