#pragma once

#include <QDate>
#include <QDateTime>

namespace qv {

// The application's notion of "now". Everything that schedules, snoozes or shows ages asks
// this clock, so tests can pin time with a FixedClock.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0; // local time
    QDateTime nowUtc() const { return now().toUTC(); }
    QDate today() const { return now().date(); }

    // The process-wide clock (the system clock unless a test installed another).
    static const Clock &instance();
    // Installs a clock; nullptr restores the system clock. The caller keeps ownership.
    static void setInstance(const Clock *clock);
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class FixedClock final : public Clock
{
public:
    explicit FixedClock(QDateTime at) : m_at(std::move(at)) {}
    QDateTime now() const override { return m_at; }
    void set(QDateTime at) { m_at = std::move(at); }
    void advanceSecs(qint64 secs) { m_at = m_at.addSecs(secs); }

private:
    QDateTime m_at;
};

} // namespace qv
