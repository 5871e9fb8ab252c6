#pragma once

#include <QColor>
#include <QString>

class QPainter;
class QRectF;

namespace qv {

// Where the keyboard focus is: every control that Tab stops at shows it with a ring just inside
// its edge, in the accent green (white on a green fill), 2 pixels wide.
inline constexpr int kFocusRingWidth = 2;
QColor focusRingColor();

// Draws the ring inside box with corners of radius.
void paintFocusRing(QPainter &p, const QRectF &box, double radius, const QColor &color = focusRingColor());

// Style-sheet rules for a flat button of type ("QPushButton", "QToolButton") whose own rules
// draw no border: a transparent border of the ring's width always (the button keeps its size)
// and the ring while the button has the focus.
QString focusRingRules(const QString &type, int radius);

} // namespace qv
