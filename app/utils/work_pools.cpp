#include "utils/work_pools.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace qv {

namespace {

struct Pools
{
    QThreadPool data;
    QThreadPool label;
};

QMutex g_lock;
Pools *g_pools = nullptr;
bool g_madeOnUse = false;
std::atomic<bool> g_stopping{false};
std::atomic<int> g_leftRunning{0};

Pools *make()
{
    auto *pools = new Pools;
    pools->data.setMaxThreadCount(WorkPools::dataThreads());
    pools->data.setObjectName(QStringLiteral("qv data pool"));
    pools->label.setMaxThreadCount(WorkPools::labelThreads());
    pools->label.setObjectName(QStringLiteral("qv label pool"));
    return pools;
}

// The pair a program without the application made on first use goes with its application
// object, before anything static: a pooled thread's own clean-up then runs while the
// libraries it used are still whole.
void endMadeOnUse()
{
    QMutexLocker lock(&g_lock);
    if (!g_madeOnUse)
        return;
    Pools *pools = std::exchange(g_pools, nullptr);
    g_madeOnUse = false;
    lock.unlock();
    delete pools; // each pool waits for its work and joins its threads
}

} // namespace

int WorkPools::dataThreads() { return std::max(1, QThread::idealThreadCount()); }

int WorkPools::labelThreads() { return std::clamp(QThread::idealThreadCount() / 2, 1, 4); }

void WorkPools::start()
{
    QMutexLocker lock(&g_lock);
    g_stopping = false;
    // A pair made on use before (a test that started the application late) becomes the
    // application's, ended by end() like one made here.
    g_madeOnUse = false;
    if (!g_pools)
        g_pools = make();
}

QThreadPool *WorkPools::pool(WorkPool which)
{
    QMutexLocker lock(&g_lock);
    if (!g_pools) {
        g_pools = make();
        g_madeOnUse = true;
        if (QCoreApplication::instance())
            qAddPostRoutine(endMadeOnUse);
    }
    return which == WorkPool::label ? &g_pools->label : &g_pools->data;
}

bool WorkPools::stopping() { return g_stopping.load(std::memory_order_relaxed); }

int WorkPools::leftRunning() { return g_leftRunning.load(); }

bool WorkPools::end(std::chrono::milliseconds bound)
{
    QMutexLocker lock(&g_lock);
    Pools *pools = std::exchange(g_pools, nullptr);
    g_madeOnUse = false;
    lock.unlock();
    if (!pools)
        return true;
    g_stopping = true;
    pools->label.clear();
    pools->data.clear();
    const QDeadlineTimer deadline(bound);
    const bool labelEnded = pools->label.waitForDone(int(std::max<qint64>(0, deadline.remainingTime())));
    const bool dataEnded = pools->data.waitForDone(int(std::max<qint64>(0, deadline.remainingTime())));
    if (!labelEnded || !dataEnded) {
        // A task that never returns (a transfer its device never answers) cannot be waited
        // for: its pool is not deleted, since that would wait on it for good.
        g_leftRunning = pools->label.activeThreadCount() + pools->data.activeThreadCount();
        return false;
    }
    delete pools;
    g_stopping = false;
    return true;
}

} // namespace qv
