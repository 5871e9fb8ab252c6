#pragma once

#include "data/local/read_worker.h"

#include <QCoroTask>
#include <QSemaphore>

#include <functional>
#include <memory>
#include <optional>

namespace qv::test {

// Keeps the read worker busy until release() (or the end of the scope): queries started
// meanwhile wait in line behind it, so a test can start several and know none has answered.
class ReadWorkerHold
{
public:
    ReadWorkerHold()
    {
        const std::function<int(const ReadWorker::Select &)> hold = [gates = m_gates](const ReadWorker::Select &) {
            gates->held.release();
            gates->open.acquire();
            return 0;
        };
        m_task.emplace(ReadWorker::run<int>(hold));
        m_gates->held.acquire();
    }
    ~ReadWorkerHold() { release(); }
    ReadWorkerHold(const ReadWorkerHold &) = delete;
    ReadWorkerHold &operator=(const ReadWorkerHold &) = delete;

    void release()
    {
        if (!m_released)
            m_gates->open.release();
        m_released = true;
    }

private:
    struct Gates
    {
        QSemaphore held;
        QSemaphore open;
    };
    std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
    std::optional<QCoro::Task<int>> m_task;
    bool m_released = false;
};

} // namespace qv::test
