#include "support/hand_clock.h"

#include <QCoreApplication>

namespace qv::test {

HandClock::HandClock(QDateTime at) : m_before(&Clock::instance()), m_at(std::move(at)) { Clock::setInstance(this); }

HandClock::~HandClock() { Clock::setInstance(m_before); }

bool HandClock::callWhenMoved(QObject *context, std::function<void()> moved) const
{
    for (const auto &[who, call] : std::as_const(m_waiting))
        if (who == context)
            return true;
    m_waiting.append({QPointer<QObject>(context), std::move(moved)});
    return true;
}

void HandClock::advance(qint64 ms)
{
    m_at = m_at.addMSecs(ms);
    m_steadyMs += ms;
    m_waiting.removeIf([](const auto &waiting) { return waiting.first.isNull(); });
    // A call may add to the list (or take a context away): each one waiting now, once.
    const auto waiting = m_waiting;
    for (const auto &[who, call] : waiting)
        if (who)
            call();
}

void HandClock::pass(qint64 ms, qint64 stepMs)
{
    for (qint64 done = 0; done < ms; done += stepMs) {
        advance(std::min(stepMs, ms - done));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

bool HandClock::passUntil(const std::function<bool()> &done, qint64 limitMs)
{
    for (qint64 passed = 0; !done() && passed < limitMs; passed += 10)
        pass(10);
    return done();
}

} // namespace qv::test
