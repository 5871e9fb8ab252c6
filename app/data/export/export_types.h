#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

#include <optional>

namespace qv {

// What the current or last export run reports. phase is "idle", "parts", "vehicles" or
// "done"; done/total count the rows of the phase's table (for "done", both tables), and path
// is set only with "done".
struct ExportProgress
{
    QString phase = QStringLiteral("idle");
    qint64 done = 0;
    qint64 total = 0;
    std::optional<QString> path;

    bool operator==(const ExportProgress &o) const = default;
};

// The answer of a successful run.
struct ExportSummary
{
    QString path;
    qint64 parts = 0;
    qint64 vehicles = 0;
};

// One export folder of a history listing.
struct ExportRecord
{
    QString path;
    QString name;
    QDateTime exportedAt; // local time
    qint64 parts = 0;
    qint64 sizeBytes = 0;
};

enum class ExportFrequency { daily, weekly, monthly };

QString frequencyName(ExportFrequency f);
// The frequency of that name; anything else reads as daily.
ExportFrequency frequencyFromName(const QString &name);

// When scheduled exports run. Immutable: copyWith gives the next value.
class ExportSchedule
{
public:
    bool enabled = false;
    ExportFrequency frequency = ExportFrequency::daily;
    int hour = 21;      // 0..23
    int minute = 0;     // 0..59
    int weekday = 5;    // 1 = Monday … 7 = Sunday
    int dayOfMonth = 1; // 1..28
    std::optional<QDateTime> lastRunAt;

    struct Change
    {
        std::optional<bool> enabled = std::nullopt;
        std::optional<ExportFrequency> frequency = std::nullopt;
        std::optional<int> hour = std::nullopt;
        std::optional<int> minute = std::nullopt;
        std::optional<int> weekday = std::nullopt;
        std::optional<int> dayOfMonth = std::nullopt;
        std::optional<QDateTime> lastRunAt = std::nullopt; // nothing keeps the current one
    };
    ExportSchedule copyWith(const Change &c) const;

    // Whether the latest slot at or before now has not been exported yet (local time).
    bool dueNow(const QDateTime &now) const;
    bool dueNow() const;
    // The next slot strictly after now (local time).
    QDateTime nextRun(const QDateTime &now) const;
    QDateTime nextRun() const;

    // The latest slot at or before now, or the slot of this period when that is still ahead.
    QDateTime currentSlot(const QDateTime &now) const;

    bool operator==(const ExportSchedule &o) const = default;

private:
    int wd() const { return weekday < 1 ? 1 : weekday > 7 ? 7 : weekday; }
    int dom() const { return dayOfMonth < 1 ? 1 : dayOfMonth > 28 ? 28 : dayOfMonth; }
};

} // namespace qv

Q_DECLARE_METATYPE(qv::ExportProgress)
