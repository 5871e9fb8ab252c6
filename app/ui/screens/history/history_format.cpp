/*
 * Words the times and the count of the print history for display.
 */
#include "ui/screens/history/history_format.h"

namespace qv::history {

QString formatTime(const QDateTime &at, const QDateTime &now)
{
    // Local dates are compared, not elapsed hours: at 00:05 an attempt from 23:58 shows its full
    // date.
    const QDateTime local = at.toLocalTime();
    const QString hm = local.toString(u"HH:mm"_qs);
    if (local.date() == now.toLocalTime().date())
        return u"Hoje, "_qs + hm;
    const QDate d = local.date();
    return u"%1/%2/%3"_qs.arg(d.day(), 2, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.year())
        + u"  ·  "_qs + hm;
}

QString subtitle(int count)
{
    return count == 0 ? u"Ainda sem impressões registadas."_qs : QString::number(count) + u" impressões"_qs;
}

} // namespace qv::history
