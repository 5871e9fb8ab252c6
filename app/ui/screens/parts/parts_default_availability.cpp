/*
 * Reads and writes the availability codes that the parts search starts with, kept as one
 * comma-separated string. Reading goes through parseAvailability, which drops bad pieces and does
 * not return an empty list.
 */
#include "ui/screens/parts/parts_default_availability.h"

#include "sp_util.h"
#include "utils/preference_keys.h"

#include <QStringList>

#include <algorithm>

namespace qv {

namespace {
const QString kKey = prefs::partsDefaultAvailability.name();
} // namespace

QList<int> parseAvailability(const QString &stored)
{
    QList<int> out;
    if (stored.trimmed().isEmpty())
        return {1};
    // "3, 1,3,x,9" gives {3, 1}: the repeat, the word and the out-of-range code are dropped, and
    // the order stays.
    for (const QString &piece : stored.split(QLatin1Char(','))) {
        bool ok = false;
        const int code = piece.trimmed().toInt(&ok);
        if (ok && code >= 1 && code <= 4 && !out.contains(code))
            out.append(code);
    }
    return out.isEmpty() ? QList<int>{1} : out;
}

QList<int> readDefaultAvailability()
{
    return parseAvailability(SpUtil::getString(kKey, prefs::partsDefaultAvailability.defaultValue));
}

// Taking the list by value lets the coroutine sort its own copy and keep it across the suspension.
// An empty list is written as an empty string, which parseAvailability reads as {1}.
QCoro::Task<void> writeDefaultAvailability(QList<int> codes)
{
    std::sort(codes.begin(), codes.end());
    QStringList parts;
    for (int c : codes)
        parts.append(QString::number(c));
    co_await SpUtil::putString(kKey, parts.join(QLatin1Char(',')));
}

} // namespace qv
