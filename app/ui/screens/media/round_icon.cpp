/*
 * Draws the viewers' icons as vector shapes and provides the buttons that carry them.
 * paintMediaIcon() places its points as fractions of a square, so one set of shapes serves any
 * size. MediaIconButton fixes the button's size from icon and padding, and its two subclasses
 * paint that icon in white, with or without a dark disc behind it.
 */
#include "ui/screens/media/round_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace qv {

// Saves and restores the painter, so the caller's pen, brush and render hints survive the call.
void paintMediaIcon(QPainter &p, MediaIcon icon, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = qMin(box.width(), box.height());
    // The largest centred square in box: a box 44 by 30 gives s = 30 with 7 left free on either
    // side, so icons are never stretched.
    const QRectF b(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    auto at = [&](qreal x, qreal y) { return QPointF(b.left() + x * s, b.top() + y * s); };
    // Lines grow with the icon but stay at least 1.5 wide: 36 gives 3.24, while 16 would give 1.44
    // and is raised to 1.5.
    QPen pen(color, qMax<qreal>(1.5, s * 0.09), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (icon) {
    case MediaIcon::close:
        p.drawLine(at(0.25, 0.25), at(0.75, 0.75));
        p.drawLine(at(0.75, 0.25), at(0.25, 0.75));
        break;
    case MediaIcon::chevronLeft:
        p.drawPolyline(QPolygonF({at(0.62, 0.22), at(0.34, 0.5), at(0.62, 0.78)}));
        break;
    case MediaIcon::chevronRight:
        p.drawPolyline(QPolygonF({at(0.38, 0.22), at(0.66, 0.5), at(0.38, 0.78)}));
        break;
    case MediaIcon::play: {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({at(0.3, 0.18), at(0.82, 0.5), at(0.3, 0.82)}));
        break;
    }
    case MediaIcon::pause:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRect(QRectF(at(0.26, 0.2), at(0.42, 0.8)));
        p.drawRect(QRectF(at(0.58, 0.2), at(0.74, 0.8)));
        break;
    case MediaIcon::volumeUp:
    case MediaIcon::volumeOff: {
        QPainterPath speaker;
        speaker.moveTo(at(0.12, 0.38));
        speaker.lineTo(at(0.3, 0.38));
        speaker.lineTo(at(0.52, 0.18));
        speaker.lineTo(at(0.52, 0.82));
        speaker.lineTo(at(0.3, 0.62));
        speaker.lineTo(at(0.12, 0.62));
        speaker.closeSubpath();
        // The speaker is filled without an outline; the inner restore brings back the stroke pen
        // that the waves or the cross need.
        p.save();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(speaker);
        p.restore();
        if (icon == MediaIcon::volumeUp) {
            // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock,
            // so starting at -50 and spanning 100 gives a wave open towards the speaker.
            p.drawArc(QRectF(at(0.42, 0.32), at(0.78, 0.68)), -50 * 16, 100 * 16);
            p.drawArc(QRectF(at(0.36, 0.16), at(0.92, 0.84)), -50 * 16, 100 * 16);
        } else {
            p.drawLine(at(0.64, 0.36), at(0.9, 0.64));
            p.drawLine(at(0.9, 0.36), at(0.64, 0.64));
        }
        break;
    }
    case MediaIcon::error:
        p.drawEllipse(QRectF(at(0.1, 0.1), at(0.9, 0.9)));
        p.drawLine(at(0.5, 0.3), at(0.5, 0.56));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(at(0.5, 0.7), s * 0.05, s * 0.05);
        break;
    case MediaIcon::playCircle:
        p.drawEllipse(QRectF(at(0.08, 0.08), at(0.92, 0.92)));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The corners' mean x is (0.41 + 0.7 + 0.41) / 3, about 0.51, so the triangle looks
        // centred in the ring although its box lies to the right.
        p.drawPolygon(QPolygonF({at(0.41, 0.32), at(0.7, 0.5), at(0.41, 0.68)}));
        break;
    }
    p.restore();
}

MediaIconButton::MediaIconButton(MediaIcon icon, int size, int pad, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_size(size)
    , m_pad(pad)
{
    // Padding counts on both sides: a 24 icon with pad 8 makes a button 40 across.
    setFixedSize(size + 2 * pad, size + 2 * pad);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void MediaIconButton::setIcon(MediaIcon icon)
{
    m_icon = icon;
    update();
}

RoundIcon::RoundIcon(MediaIcon icon, std::function<void()> action, int size, QWidget *parent)
    : MediaIconButton(icon, size, 8, parent)
{
    setObjectName(QStringLiteral("qv_round_icon"));
    // The connection owns the action, which therefore lives as long as the button; an empty one
    // makes the click do nothing.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void RoundIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Needed for the disc; the icon switches antialiasing on for itself.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 115));
    p.drawEllipse(QRectF(rect()));
    paintMediaIcon(p, icon(), iconBox(), Qt::white);
}

FlatIconButton::FlatIconButton(MediaIcon icon, int size, QWidget *parent) : MediaIconButton(icon, size, 6, parent) {}

void FlatIconButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintMediaIcon(p, icon(), iconBox(), Qt::white);
}

} // namespace qv
