/*
 * Turns print history entries into the numbers, chart bins and ranked label counts of the
 * statistics page. The functions keep no state and take the current time as an argument, so equal
 * input gives equal output in the same time zone. Days are local dates; byType and byTemplate pick
 * labels from successful entries and leave counting and ranking to countBy.
 */
#include "ui/screens/stats/stats_compute.h"

#include <QHash>

#include <algorithm>

namespace qv::stats {

namespace {

bool isOk(const PrintHistoryEntry &e) { return e.status == PrintHistoryStatus::ok; }
QDate localDate(const PrintHistoryEntry &e) { return e.at.toLocalTime().date(); }

} // namespace

int successRate(int ok, int total)
{
    if (total <= 0)
        return 0;
    // Adding half the divisor before dividing rounds halves up: 1 of 8 gives (200 + 8) / 16 = 13.
    // 64-bit values keep the product from overflowing.
    return int((qint64(ok) * 200 + total) / (2 * qint64(total)));
}

Figures computeFigures(const QList<PrintHistoryEntry> &entries, const QDateTime &now)
{
    Figures f;
    const QDate today = now.toLocalTime().date();
    // Six days back plus today makes seven dates.
    const QDate weekStart = today.addDays(-6);
    f.total = int(entries.size());
    for (const PrintHistoryEntry &e : entries) {
        if (!isOk(e))
            continue;
        ++f.ok;
        if (!e.atKnown)
            continue;
        const QDate d = localDate(e);
        f.today += d == today ? 1 : 0;
        f.sevenDays += d >= weekStart ? 1 : 0;
    }
    f.ratePercent = successRate(f.ok, f.total);
    return f;
}

QList<DailyBin> computeDailySeries(const QList<PrintHistoryEntry> &entries, const QDateTime &now)
{
    const QDate first = now.toLocalTime().date().addDays(-13);
    QList<DailyBin> bins(14);
    for (int i = 0; i < 14; ++i)
        bins[i].day = QDateTime(first.addDays(i), QTime(0, 0));
    for (const PrintHistoryEntry &e : entries) {
        if (!e.atKnown)
            continue;
        // Negative for entries older than the first bin, 14 or more for entries dated after today;
        // both are left out.
        const qint64 i = first.daysTo(localDate(e));
        if (i < 0 || i >= 14)
            continue;
        DailyBin &bin = bins[int(i)];
        if (e.status == PrintHistoryStatus::failed)
            ++bin.failed;
        else if (e.entityType == u"vehicle")
            ++bin.vehicles;
        else
            ++bin.parts;
    }
    return bins;
}

Counts countBy(const QStringList &keys)
{
    Counts counts;
    // Maps each key to its position in counts. Those positions hold only until the sort, so
    // counting must finish first.
    QHash<QString, int> index;
    for (const QString &k : keys) {
        auto it = index.find(k);
        if (it == index.end()) {
            index.insert(k, int(counts.size()));
            counts.append({k, 1});
        } else {
            ++counts[*it].second;
        }
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    return counts;
}

Counts byType(const QList<PrintHistoryEntry> &entries)
{
    QStringList keys;
    for (const PrintHistoryEntry &e : entries)
        if (isOk(e))
            keys << (e.entityType == u"vehicle" ? u"Viaturas"_qs : u"Peças"_qs);
    return countBy(keys);
}

Counts byTemplate(const QList<PrintHistoryEntry> &entries)
{
    QStringList keys;
    for (const PrintHistoryEntry &e : entries)
        if (isOk(e))
            keys << e.templateName.value_or(u"Sem template"_qs);
    return countBy(keys);
}

QString weekdayLetter(const QDate &date)
{
    // Qt: Monday 1 ... Sunday 7.
    static const QString letters[] = {u"S"_qs, u"T"_qs, u"Q"_qs, u"Q"_qs, u"S"_qs, u"S"_qs, u"D"_qs};
    // An invalid date has day 0 and gives an empty string.
    const int dow = date.dayOfWeek();
    return dow >= 1 && dow <= 7 ? letters[dow - 1] : QString();
}

} // namespace qv::stats
