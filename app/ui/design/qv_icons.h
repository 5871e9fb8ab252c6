#pragma once

#include <QColor>
#include <QIcon>
#include <QPainter>

namespace qv {

// The interface's line icons, drawn with QPainter (no icon font or image files).
enum class QvIconKind {
    arrowForward,
    at,
    lock,
    eye,
    eyeOff,
    chevronDown,
    check,
    refresh,
    star,
    trash,
    cross,
};

// Paints kind inside box in color.
void paintQvIcon(QPainter &p, QvIconKind kind, const QRectF &box, const QColor &color);
// The icon as a QIcon of size px (drawn at the device pixel ratio of the primary screen).
QIcon qvIcon(QvIconKind kind, const QColor &color, int px);

} // namespace qv
