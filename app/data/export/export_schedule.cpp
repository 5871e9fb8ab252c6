/*
 * Works out when scheduled exports fall: the slot of the current period, whether it is still to be
 * served, and the next one to come. ExportService asks dueNow on each tick, runs the export and
 * then stores the time of the run, which settles the slot until the next one. Times are reckoned
 * in local time, and nothing here changes the schedule.
 */
#include "data/export/export_types.h"
#include "utils/clock.h"

namespace qv {

// These names are what setSchedule stores, so changing one would make saved schedules read back as
// daily.
QString frequencyName(ExportFrequency f)
{
    switch (f) {
    case ExportFrequency::weekly:
        return QStringLiteral("weekly");
    case ExportFrequency::monthly:
        return QStringLiteral("monthly");
    case ExportFrequency::daily:
        break;
    }
    return QStringLiteral("daily");
}

ExportFrequency frequencyFromName(const QString &name)
{
    if (name == u"weekly")
        return ExportFrequency::weekly;
    if (name == u"monthly")
        return ExportFrequency::monthly;
    return ExportFrequency::daily;
}

// An unset field means "keep", so a last run can be replaced this way but not cleared.
ExportSchedule ExportSchedule::copyWith(const Change &c) const
{
    ExportSchedule s = *this;
    if (c.enabled)
        s.enabled = *c.enabled;
    if (c.frequency)
        s.frequency = *c.frequency;
    if (c.hour)
        s.hour = *c.hour;
    if (c.minute)
        s.minute = *c.minute;
    if (c.weekday)
        s.weekday = *c.weekday;
    if (c.dayOfMonth)
        s.dayOfMonth = *c.dayOfMonth;
    if (c.lastRunAt)
        s.lastRunAt = c.lastRunAt;
    return s;
}

namespace {

// Slots are wall-clock times: stepping by calendar days keeps hour:minute across a change of
// daylight-saving time.
QDateTime at(const QDate &day, int hour, int minute) { return QDateTime(day, QTime(hour, minute)); }

} // namespace

// For daily and weekly schedules the slot may still lie ahead today, and dueNow then answers no.
// The monthly case steps back a month instead.
QDateTime ExportSchedule::currentSlot(const QDateTime &nowAny) const
{
    const QDateTime now = nowAny.toLocalTime();
    const QDate today = now.date();
    switch (frequency) {
    case ExportFrequency::daily:
        return at(today, hour, minute);
    case ExportFrequency::weekly:
        // Counts days back to the slot's weekday. On a Wednesday (3) with wd() at 5, (3 - 5 + 7) %
        // 7 = 5 days back is Friday. Adding 7 keeps the remainder from being negative.
        return at(today.addDays(-(((today.dayOfWeek() - wd() + 7) % 7))), hour, minute);
    case ExportFrequency::monthly: {
        const QDateTime thisMonth = at(QDate(today.year(), today.month(), dom()), hour, minute);
        if (thisMonth <= now)
            return thisMonth;
        // Stepping from the first of the month also carries January into December of the year
        // before.
        const QDate prev = QDate(today.year(), today.month(), 1).addMonths(-1);
        return at(QDate(prev.year(), prev.month(), dom()), hour, minute);
    }
    }
    return at(today, hour, minute);
}

// A slot missed while the application was closed is still served: with a daily 02:00 slot and a
// last run yesterday, a tick at 09:00 is due. That run is later than the slot, so further ticks
// stay quiet until tomorrow.
bool ExportSchedule::dueNow(const QDateTime &now) const
{
    const QDateTime slot = currentSlot(now);
    if (slot > now)
        return false;
    return !lastRunAt || *lastRunAt < slot;
}

bool ExportSchedule::dueNow() const { return dueNow(Clock::instance().now()); }

// The answer is strictly later than now, so at the exact minute of a slot the following one is
// given. It looks at neither enabled nor lastRunAt.
QDateTime ExportSchedule::nextRun(const QDateTime &nowAny) const
{
    const QDateTime now = nowAny.toLocalTime();
    const QDate today = now.date();
    switch (frequency) {
    case ExportFrequency::daily: {
        const QDateTime slot = at(today, hour, minute);
        return slot > now ? slot : at(today.addDays(1), hour, minute);
    }
    case ExportFrequency::weekly: {
        // Counts forward this time: on a Friday (5) with wd() at 3, (3 - 5 + 7) % 7 = 5 days ahead
        // is Wednesday. Zero means today, and a week is added if the time has passed.
        const QDate day = today.addDays((wd() - today.dayOfWeek() + 7) % 7);
        const QDateTime slot = at(day, hour, minute);
        return slot > now ? slot : at(day.addDays(7), hour, minute);
    }
    case ExportFrequency::monthly: {
        const QDateTime slot = at(QDate(today.year(), today.month(), dom()), hour, minute);
        if (slot > now)
            return slot;
        const QDate next = QDate(today.year(), today.month(), 1).addMonths(1);
        return at(QDate(next.year(), next.month(), dom()), hour, minute);
    }
    }
    return at(today, hour, minute);
}

QDateTime ExportSchedule::nextRun() const { return nextRun(Clock::instance().now()); }

} // namespace qv
