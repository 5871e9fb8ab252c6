#include "window/single_instance.h"

#include "utils/console.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QByteArray kRaise = "raise\n";
const QByteArray kRaised = "raised\n";
const QByteArray kEnding = "ending\n";
// How long a later start gives the copy that holds the lock to answer (it may be coming up
// itself) before it takes the lock over.
constexpr int kFindMs = 5000;
// How long it waits for a copy that listens but does not answer (coming up on a loaded
// machine, or not answering at all) before it gives up.
constexpr int kSilentMs = 15000;
constexpr int kAnswerMs = 3000;
constexpr int kPollMs = 100;

} // namespace

SingleInstance::SingleInstance(QString dataFolder, std::chrono::milliseconds endingBound, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(dataFolder))
    , m_endingBound(endingBound)
    , m_lock(lockPath(m_folder))
{
    // Qt itself takes over only a lock whose holder on this host has ended; the rest is
    // decided by whether the holder answers.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

QString SingleInstance::lockPath(const QString &dataFolder) { return dataFolder + u"/instance.lock"_s; }

QString SingleInstance::serverName(const QString &dataFolder)
{
    const QString folder = QFileInfo(dataFolder).absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
    return u"qv-da-vezuvedi-"_s + QString::fromLatin1(hash);
}

SingleInstance::Claim SingleInstance::claim()
{
    QDir().mkpath(m_folder);
    QDeadlineTimer unanswered(kFindMs);
    QDeadlineTimer silent(kSilentMs);
    for (;; QThread::msleep(kPollMs)) {
        switch (ask()) {
        case Answer::raised:
            return Claim::forwarded;
        case Answer::ending:
            if (!waitForEnd())
                return Claim::unreached;
            unanswered.setRemainingTime(kFindMs);
            silent.setRemainingTime(kSilentMs);
            continue;
        case Answer::silent:
            if (silent.hasExpired())
                return Claim::unreached;
            continue;
        case Answer::absent:
            break;
        }
        if (m_lock.tryLock(0)) {
            if (!takeName())
                consoleLine(u"main"_s, u"later starts on this profile cannot reach this copy: "_s + m_server->errorString());
            return Claim::running;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            // No lock can be made in this folder (full, read-only): the socket's name is taken
            // by one copy only.
            const int lockError = int(m_lock.error());
            if (takeName()) {
                consoleLine(u"main"_s,
                            u"the profile's lock cannot be made (%1); this copy is known by its socket only"_s.arg(lockError));
                return Claim::running;
            }
            if (m_server->serverError() != QAbstractSocket::AddressInUseError) {
                consoleLine(u"main"_s,
                            u"the profile's lock cannot be made (%1) nor its socket (%2); starting anyway"_s.arg(lockError).arg(
                                m_server->errorString()));
                return Claim::running;
            }
            // Another start took the name a moment ago: it answers on the next round.
            if (unanswered.hasExpired())
                return Claim::unreached;
            continue;
        }
        if (!unanswered.hasExpired())
            continue;
        // Nobody has answered for the lock: it is an ended copy's, another host's, or a torn
        // file. A lock whose holder lives on this host cannot be removed.
        if (m_lock.removeStaleLockFile()) {
            consoleLine(u"main"_s, u"the profile's lock had no running copy behind it; taken over"_s);
            continue;
        }
        if (silent.hasExpired())
            return Claim::unreached;
    }
}

bool SingleInstance::waitForEnd() const
{
    consoleLine(u"main"_s, u"DA Vezuvedi is ending for this user; starting once it has ended"_s);
    const QDeadlineTimer deadline(m_endingBound + std::chrono::milliseconds(kFindMs));
    while (!deadline.hasExpired()) {
        QThread::msleep(kPollMs);
        // A copy that ends may be too busy to answer for a moment; only its socket going ends
        // the wait.
        if (ask() == Answer::absent)
            return true;
    }
    return false;
}

void SingleInstance::release()
{
    if (m_server)
        m_server->close();
    m_lock.unlock();
}

bool SingleInstance::takeName()
{
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    const QString name = serverName(m_folder);
    if (m_server->listen(name))
        return true;
    if (m_server->serverError() != QAbstractSocket::AddressInUseError)
        return false;
    // Nobody answered under that name just now: what is left there is an ended copy's.
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

SingleInstance::Answer SingleInstance::ask() const
{
    QLocalSocket socket;
    socket.connectToServer(serverName(m_folder));
    if (!socket.waitForConnected(kAnswerMs))
        return Answer::absent;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(kAnswerMs))
        return Answer::silent;
    QByteArray answer;
    const QDeadlineTimer deadline(kAnswerMs);
    while (!answer.endsWith('\n') && answer.size() < 64 && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        answer += socket.read(64 - answer.size());
    }
    if (answer == kRaised)
        return Answer::raised;
    if (answer == kEnding)
        return Answer::ending;
    // A copy that closes its socket as it ends hangs up without an answer.
    return socket.state() == QLocalSocket::ConnectedState ? Answer::silent : Answer::absent;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64)
                    socket->abort();
                return;
            }
            const QByteArray request = socket->readLine(65);
            if (request == kRaise) {
                if (m_ending) {
                    socket->write(kEnding);
                } else {
                    if (m_raise)
                        m_raise();
                    socket->write(kRaised);
                }
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace qv
