#pragma once

#include <QString>

class QWidget;

namespace qv {

// A box that holds panel in its middle: as wide as the room up to maxWidth, and as high as its
// content needs at that width (wrapped texts keep all their lines), with even space above and
// below.
QWidget *qvCentred(QWidget *panel, int maxWidth);

// The empty state of an overview screen, centred: a panel at most maxWidth wide with the
// animated logo (72 px), the title and under it, centred and wrapped, the hint.
QWidget *qvEmptyState(const QString &title, const QString &hint, int maxWidth = 460);

} // namespace qv
