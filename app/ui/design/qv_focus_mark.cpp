#include "ui/design/qv_focus_mark.h"

#include "ui/design/qv_colors.h"

#include <QPainter>
#include <QRectF>

#include <algorithm>

namespace qv {

QColor focusRingColor() { return QvColors::primary; }

void paintFocusRing(QPainter &p, const QRectF &box, double radius, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, kFocusRingWidth));
    p.setBrush(Qt::NoBrush);
    const double inset = kFocusRingWidth / 2.0;
    p.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset), std::max(0.0, radius - inset));
    p.restore();
}

QString focusRingRules(const QString &type, int radius)
{
    return QStringLiteral("%1 { border: %4px solid transparent; border-radius: %2px; }"
                          " %1:focus { border-color: %3; }")
        .arg(type)
        .arg(radius)
        .arg(focusRingColor().name())
        .arg(kFocusRingWidth);
}

} // namespace qv
