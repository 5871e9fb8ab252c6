#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace qv {

// A write past the process's file-size limit (ulimit -f) fails with EFBIG, as on a full disk,
// instead of the kernel's SIGXFSZ ending the whole application mid-write. Set once at start.
void ignoreFileSizeLimitSignal();

// The ways a desktop ends a program (a log-out or shut-down's SIGTERM, a terminal's SIGINT or
// SIGHUP) run quit on the interface thread, as the operator's own quit would, instead of
// ending the process mid-send. The handler only writes to a pipe that the event loop watches;
// quit runs when the loop next delivers events (a signal before the loop runs waits for it).
// In force while this lives, the default handling back once it goes; one at a time.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(std::function<void()> quit, QObject *parent = nullptr);
    ~QuitSignals() override;

    // Whether the handlers are in place (a pipe could be made).
    bool installed() const { return m_notifier != nullptr; }

private:
    void onSignal();

    std::function<void()> m_quit;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace qv
