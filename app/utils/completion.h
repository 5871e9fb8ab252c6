#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

namespace qv {

// A one-shot completion flag that coroutines can await on the event loop.
class Completion : public QObject
{
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    void complete()
    {
        if (m_done)
            return;
        m_done = true;
        Q_EMIT done();
    }
    QCoro::Task<void> wait()
    {
        if (!m_done)
            co_await qCoro(this, &Completion::done);
    }

Q_SIGNALS:
    void done();

private:
    bool m_done = false;
};

} // namespace qv
