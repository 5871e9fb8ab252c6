/*
 * Holds the text and selection rules of the parts screen as functions without state, so widgets
 * and PartsFilterState share one definition. Absent or unusable values give an empty text or are
 * left out rather than shown as zero.
 */
#include "ui/screens/parts/parts_format.h"

#include "ui/screens/parts/part_results_grid.h"

#include <QStringList>

#include <cmath>

namespace qv::parts {

QString countLine(int shown, qint64 total, const QString &title)
{
    // 50 loaded of 57 found gives "50 / 57"; with all 57 loaded the title takes the second place.
    if (shown != total)
        return QStringLiteral("%1 / %2").arg(shown).arg(total);
    return QStringLiteral("%1 / %2").arg(total).arg(title.toLower());
}

QString priceText(double p1, double p2)
{
    const double amount = p1 > 0 ? p1 : p2;
    // Written as a negation so that NaN, for which every comparison is false, also gives an empty
    // text.
    if (!(amount > 0))
        return QString();
    return QString::number(amount, 'f', 2) + QStringLiteral(" €");
}

QString qtyText(double qty)
{
    // 3.0 gives "3" and 2.5 gives "2.5". Infinity equals its own floor, so the isfinite test keeps
    // it away from the integer cast.
    if (qty == std::floor(qty) && std::isfinite(qty))
        return QString::number(qint64(qty));
    return QString::number(qty, 'f', 1);
}

// Stock alone is not enough: 5 pieces with code 2 still count as empty.
bool qtyIsEmpty(double qty, int avail) { return qty <= 0 || avail != 1; }

QString vehicleLine(const PartRow &row)
{
    QStringList bits;
    if (row.mk && !row.mk->isEmpty())
        bits.append(*row.mk);
    if (row.md && !row.md->isEmpty())
        bits.append(*row.md);
    if (row.yr)
        bits.append(QString::number(*row.yr));
    return bits.join(QStringLiteral(" · "));
}

int gridColumns(int width) { return LazyCardGrid::columnsFor(width, PartResultsGrid::kTileWidth); }

QList<int> toggleAvailability(const QList<int> &current, int code)
{
    if (code == 0)
        return {1, 2, 3, 4};
    // From {1}, clicking 3 gives {1, 3}, while clicking 1 would leave nothing and so falls back to
    // {1}. "All" is not a toggle: clicking it again keeps the four codes.
    QList<int> next = current;
    if (next.contains(code))
        next.removeAll(code);
    else
        next.append(code);
    return next.isEmpty() ? QList<int>{1} : next;
}

bool isAllAvailability(const QList<int> &codes)
{
    // Size 4 together with the four hits rules out repeats and foreign codes, whatever the order.
    return codes.size() == 4 && codes.contains(1) && codes.contains(2) && codes.contains(3) && codes.contains(4);
}

} // namespace qv::parts
