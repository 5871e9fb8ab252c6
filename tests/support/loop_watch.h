#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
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
    // The same in wall time, less the time the thread waited for a core: a wait for a lock or
    // a file on the event loop counts, as work does; a busy machine still holds nothing.
    qint64 worstStallMs()
    {
        tick();
        return m_worstStall;
    }

private:
    static qint64 threadCpuMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }
    // Wall time less the time spent waiting for a core (Linux schedstat's second field).
    static qint64 offCoreMs()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const qint64 wallNs = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
        qint64 onCpu = 0, waitingNs = 0;
        if (FILE *f = std::fopen("/proc/thread-self/schedstat", "r")) {
            if (std::fscanf(f, "%lld %lld", &onCpu, &waitingNs) != 2)
                waitingNs = 0;
            std::fclose(f);
        }
        return (wallNs - waitingNs) / 1000000;
    }
    void tick()
    {
        const qint64 now = threadCpuMs();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
        const qint64 stall = offCoreMs();
        m_worstStall = std::max(m_worstStall, stall - m_lastStall);
        m_lastStall = stall;
    }
    QTimer m_timer;
    qint64 m_last = 0;
    qint64 m_worst = 0;
    qint64 m_lastStall = offCoreMs();
    qint64 m_worstStall = 0;
};

} // namespace qv::test
