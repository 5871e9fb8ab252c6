#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class QLocalServer;

namespace qv {

// One running copy of the application per user profile. The copy that runs holds a lock in the
// profile's data folder and listens on a local socket named after that folder. The socket, not
// the lock, proves that a copy runs: a later start asks through it, and the copy that answers
// brings its window forward while the later start ends. A lock nobody answers for within the
// time a running copy needs to come up (an empty file, another host's, a dead process's) is
// taken over; where no lock can be made (a full or read-only folder) the socket's name alone
// keeps a second copy out. A copy that is ending answers so, and a later start waits for it to
// end before it runs.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        running,   // this copy runs: it holds the profile (lock and socket) or, where no lock can be made, the socket
        forwarded, // another copy runs and was asked to bring its window forward
        unreached, // another copy holds the profile and does not answer, or did not end within its bound
    };

    // endingBound: how long an ending copy may take at most (a later start waits that long).
    explicit SingleInstance(QString dataFolder, std::chrono::milliseconds endingBound, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the profile (or finds the copy that holds it). Blocks for a few seconds at most, or
    // while a copy that is ending ends; called before the event loop runs.
    Claim claim();

    // What a later start's request does (bring the window forward); set once claim answered
    // running.
    void setRaise(std::function<void()> raise) { m_raise = std::move(raise); }

    // Once this copy is ending: later starts are told so, and wait until it has ended.
    void beginEnding() { m_ending = true; }
    // Before the process ends without its clean-up: the socket and the lock go now.
    void release();

    // The local socket's name for a data folder (the same for every start on that profile).
    static QString serverName(const QString &dataFolder);
    static QString lockPath(const QString &dataFolder);

private:
    enum class Answer {
        absent, // nobody listens under the name
        silent, // a copy listens but did not answer (coming up, or not answering)
        raised, // a running copy brought its window forward
        ending, // a copy is ending
    };

    Answer ask() const;
    bool waitForEnd() const;
    bool takeName();
    void onConnection();

    QString m_folder;
    std::chrono::milliseconds m_endingBound;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
    std::function<void()> m_raise;
    bool m_ending = false;
};

} // namespace qv
