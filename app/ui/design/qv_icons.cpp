#include "ui/design/qv_icons.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

namespace qv {

void paintQvIcon(QPainter &p, QvIconKind kind, const QRectF &box, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    const double s = std::min(box.width(), box.height());
    p.scale(s / 24.0, s / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (kind) {
    case QvIconKind::arrowForward:
        p.drawLine(QPointF(4, 12), QPointF(20, 12));
        p.drawPolyline(QPolygonF({QPointF(13, 5), QPointF(20, 12), QPointF(13, 19)}));
        break;
    case QvIconKind::at: {
        p.drawEllipse(QPointF(12, 12), 4, 4);
        QPainterPath path;
        path.moveTo(16, 8);
        path.lineTo(16, 13.5);
        path.cubicTo(16, 16.5, 21, 16.5, 21, 12);
        path.arcTo(QRectF(3, 3, 18, 18), 0, 300);
        p.drawPath(path);
        break;
    }
    case QvIconKind::lock:
        p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        p.drawArc(QRectF(8, 4, 8, 12), 0, 180 * 16);
        p.drawLine(QPointF(8, 10), QPointF(8, 11));
        p.drawLine(QPointF(16, 10), QPointF(16, 11));
        break;
    case QvIconKind::eye:
    case QvIconKind::eyeOff: {
        QPainterPath path;
        path.moveTo(2, 12);
        path.quadTo(12, 2, 22, 12);
        path.quadTo(12, 22, 2, 12);
        p.drawPath(path);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        if (kind == QvIconKind::eyeOff)
            p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case QvIconKind::chevronDown:
        p.drawPolyline(QPolygonF({QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)}));
        break;
    case QvIconKind::check:
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19, 7)}));
        break;
    case QvIconKind::refresh:
        p.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 300 * 16);
        p.drawPolyline(QPolygonF({QPointF(19, 3), QPointF(19.5, 8), QPointF(14.5, 8)}));
        break;
    case QvIconKind::star: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            const double r = (i % 2) ? 4.2 : 9.5;
            const double a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(12 + r * std::cos(a), 12.6 + r * std::sin(a));
        }
        p.drawPolygon(star);
        break;
    }
    case QvIconKind::trash:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({QPointF(6.5, 6.5), QPointF(7.5, 20), QPointF(16.5, 20), QPointF(17.5, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(9.5, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(14.5, 6.5)}));
        p.drawLine(QPointF(10.5, 10), QPointF(10.5, 16.5));
        p.drawLine(QPointF(13.5, 10), QPointF(13.5, 16.5));
        break;
    case QvIconKind::cross:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    }
    p.restore();
}

QIcon qvIcon(QvIconKind kind, const QColor &color, int px)
{
    const double dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(px, px) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintQvIcon(p, kind, QRectF(0, 0, px, px), color);
    p.end();
    return QIcon(pixmap);
}

} // namespace qv
