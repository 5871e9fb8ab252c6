/*
 * Turns times and counts into the Portuguese text of the dashboard. Each function works from its
 * arguments alone: the caller passes the current time in, so the age text and the freshness test
 * can be judged against the same moment.
 */
#include "ui/screens/dashboard/dashboard_format.h"

#include <array>

namespace qv::dashboard {

QString greeting(const QDateTime &t)
{
    const int h = t.time().hour();
    if (h >= 6 && h <= 12)
        return QStringLiteral("Bom dia,");
    if (h >= 13 && h <= 19)
        return QStringLiteral("Boa tarde,");
    // Hours 20 to 23 and 0 to 5 end here, and so does an invalid time, whose hour is -1.
    return QStringLiteral("Boa noite,");
}

QString clockText(const QDateTime &t)
{
    return QStringLiteral("%1:%2").arg(t.time().hour(), 2, 10, QLatin1Char('0')).arg(t.time().minute(), 2, 10, QLatin1Char('0'));
}

QString humanDate(const QDateTime &t)
{
    static const std::array<const char *, 7> days{"Segunda-feira", "Terça-feira", "Quarta-feira", "Quinta-feira",
                                                  "Sexta-feira",   "Sábado",      "Domingo"};
    static const std::array<const char *, 12> months{"Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
                                                     "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    const QDate d = t.date();
    // Qt counts weekdays and months from 1 and gives 0 for an invalid date; the clamps keep the
    // resulting -1 inside the arrays.
    const int wd = std::clamp(d.dayOfWeek() - 1, 0, 6);
    const int mo = std::clamp(d.month() - 1, 0, 11);
    return QString::fromUtf8(days[size_t(wd)]) + QStringLiteral(", ") + QString::fromUtf8(months[size_t(mo)]) + QLatin1Char(' ')
        + QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0'));
}

QString lastSyncLabel(const std::optional<QDateTime> &t, const QDateTime &now)
{
    if (!t || !t->isValid())
        return QStringLiteral("sem dados");
    const qint64 secs = t->secsTo(now);
    // A time ahead of now gives negative seconds and lands here too.
    if (secs < 60)
        return QStringLiteral("agora mesmo");
    // Each division drops the remainder, so 119 minutes read as 1 h.
    const qint64 mins = secs / 60;
    if (mins < 60)
        return QStringLiteral("há %1 min").arg(mins);
    const qint64 hours = mins / 60;
    if (hours < 24)
        return QStringLiteral("há %1 h").arg(hours);
    const qint64 days = hours / 24;
    if (days < 7)
        return QStringLiteral("há %1 dias").arg(days);
    const QDate d = t->date();
    return QStringLiteral("%1-%2-%3").arg(d.year()).arg(d.month(), 2, 10, QLatin1Char('0')).arg(d.day(), 2, 10, QLatin1Char('0'));
}

// Exactly 7200 seconds is no longer fresh; a time ahead of now is.
bool syncIsFresh(const std::optional<QDateTime> &t, const QDateTime &now) { return t && t->isValid() && t->secsTo(now) < 7200; }

QString bigCount(qint64 n)
{
    const bool negative = n < 0;
    QString digits = QString::number(negative ? -n : n);
    // Blanks go in from the right, so positions still to come do not shift: 1234567 gets one at 4,
    // then at 1, giving 1 234 567. Stopping at 0 keeps 123456 free of a leading blank.
    if (digits.size() > 3)
        for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
            digits.insert(i, QLatin1Char(' '));
    return negative ? QLatin1Char('-') + digits : digits;
}

} // namespace qv::dashboard
