#pragma once

#include "services/print_history.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

namespace qv::stats {

// One day of the chart: the local midnight it starts at and its counts.
struct DailyBin
{
    QDateTime day;
    int parts = 0;
    int vehicles = 0;
    int failed = 0;

    int total() const { return parts + vehicles + failed; }
    bool operator==(const DailyBin &o) const
    {
        return day == o.day && parts == o.parts && vehicles == o.vehicles && failed == o.failed;
    }
};

struct Figures
{
    int total = 0;
    int ok = 0;
    int today = 0;     // ok entries of today's local date
    int sevenDays = 0; // ok entries from the local midnight six days ago on (later ones too)
    int ratePercent = 0;
};

// A label and its count, in display order.
using Counts = QList<QPair<QString, int>>;

// ok / total as a whole percentage, halves upward, in integers: 29 of 200 is 15.
int successRate(int ok, int total);

// The figures of the entries at now. Entries of unknown time count in total and rate only.
Figures computeFigures(const QList<PrintHistoryEntry> &entries, const QDateTime &now);

// Fourteen bins, the last one today, each starting at a local midnight (so a change of the
// local clock never shifts a day). Failed attempts count as failed whatever their type;
// entries of unknown time in none.
QList<DailyBin> computeDailySeries(const QList<PrintHistoryEntry> &entries, const QDateTime &now);

// Counts keys, highest count first; equal counts keep the order their keys first occur in.
Counts countBy(const QStringList &keys);

// "Por tipo": ok entries, "Viaturas" for "vehicle", "Peças" for every other type (one row).
Counts byType(const QList<PrintHistoryEntry> &entries);
// "Por template": ok entries by template name, "Sem template" without one.
Counts byTemplate(const QList<PrintHistoryEntry> &entries);

// The weekday letter under a bar: D S T Q Q S S from Sunday.
QString weekdayLetter(const QDate &date);

} // namespace qv::stats
