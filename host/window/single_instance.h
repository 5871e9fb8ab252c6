#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;

namespace qv {

// One running copy of the application per user profile. The copy that runs holds a lock in the
// profile's data folder and listens on a local socket named after that folder; a later start
// finds the lock taken, asks the running copy through the socket to bring its window forward and
// does not start. A lock whose holder has ended (a crash, a kill) is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        running,   // this copy holds the lock and listens: it runs
        forwarded, // another copy runs and was asked to bring its window forward
        unreached, // another copy holds the lock and did not answer
    };

    explicit SingleInstance(QString dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the profile's lock (or finds the copy that holds it). Blocks for a few seconds at
    // most; called before the event loop runs.
    Claim claim();

    // What a later start's request does (bring the window forward); set once claim answered
    // running.
    void setRaise(std::function<void()> raise) { m_raise = std::move(raise); }

    // Once this copy is ending: later starts no longer reach it, and wait for its lock to go.
    void stopListening();
    // Before the process ends without its clean-up: the socket and the lock go now.
    void release();

    // The local socket's name for a data folder (the same for every start on that profile).
    static QString serverName(const QString &dataFolder);
    static QString lockPath(const QString &dataFolder);

private:
    bool listen();
    bool askToRaise() const;
    void onConnection();

    QString m_folder;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
    std::function<void()> m_raise;
};

} // namespace qv
