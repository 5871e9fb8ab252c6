#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace qv::test {

// The most time the event loop's thread spent working without coming back to run a 5 ms
// timer, measured from construction (so work started on the event loop right after counts) to
// worstGapMs(). Thread CPU time, not wall time: a busy machine that leaves the thread waiting
// for a core holds nothing, while work done on the event loop shows in full.
class LoopWatch
{
public:
    LoopWatch()
    {
        m_last = threadCpuMs();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { tick(); });
        m_timer.start();
    }
    qint64 worstGapMs()
    {
        tick();
        return m_worst;
    }

private:
    static qint64 threadCpuMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    void tick()
    {
        const qint64 now = threadCpuMs();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

} // namespace qv::test
