#pragma once

#include "data/local/parts_types.h"

#include <QList>
#include <QString>

namespace qv::parts {

// The header's count line: "shown / total" when they differ, else "total / " + the lower-case
// title ("57 / peças").
QString countLine(int shown, qint64 total, const QString &title);
// The price of a card: p1 when above 0, else p2; "12.50 €", or empty when neither is above 0.
QString priceText(double p1, double p2);
// A quantity with no decimals when whole, else one decimal.
QString qtyText(double qty);
// Whether the quantity badge is in its empty form.
bool qtyIsEmpty(double qty, int avail);
// Make, model and year joined with " · " (each only when present).
QString vehicleLine(const PartRow &row);
// Columns of the results grid for a width: width / 320, between 1 and 5.
int gridColumns(int width);
// The availability filter after a chip click (0 is "all").
QList<int> toggleAvailability(const QList<int> &current, int code);
// Whether "all" is shown selected: exactly the four codes.
bool isAllAvailability(const QList<int> &codes);

} // namespace qv::parts
