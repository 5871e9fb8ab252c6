#pragma once

#include "utils/clock.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <utility>

namespace qv::test {

// A clock whose time moves only when the test moves it, installed as the application's clock
// while it lives (the one before it comes back after). The loop clocks run on it: their frames
// come as it moves past them, never from the wall clock.
class HandClock final : public Clock
{
public:
    explicit HandClock(QDateTime at = QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    ~HandClock() override;
    HandClock(const HandClock &) = delete;
    HandClock &operator=(const HandClock &) = delete;

    QDateTime now() const override { return m_at; }
    qint64 steadyMs() const override { return m_steadyMs; }
    bool callWhenMoved(QObject *context, std::function<void()> moved) const override;

    // Moves time on by ms in one step; whatever waits on the clock is told once.
    void advance(qint64 ms);
    // Lets ms pass in steps of stepMs, the event loop running after each step (what the frames
    // due then asked for is painted), as a running clock would.
    void pass(qint64 ms, qint64 stepMs = 10);
    // Lets time pass as pass() does until done holds, at most limitMs; whether it holds.
    bool passUntil(const std::function<bool()> &done, qint64 limitMs = 10000);

private:
    const Clock *m_before;
    QDateTime m_at;
    qint64 m_steadyMs = 1'000'000;
    mutable QList<std::pair<QPointer<QObject>, std::function<void()>>> m_waiting;
};

} // namespace qv::test
