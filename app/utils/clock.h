#pragma once

#include <QDate>
#include <QDateTime>

#include <functional>

class QObject;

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
    // A steady count of milliseconds (never set back, unrelated to the date): what the
    // interface's timers and animations run on.
    virtual qint64 steadyMs() const;
    // Whether this clock's time moves only when it is moved by hand (a test's clock). When it
    // does, moved is called each time it moves, while context lives (once for each context,
    // however often it is asked); timers on this clock then wait for that, not for the wall.
    // A clock that runs on its own answers false and keeps nothing.
    virtual bool callWhenMoved(QObject *context, std::function<void()> moved) const;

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
