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
const QByteArray kDone = "raised\n";
// How long a later start looks for the running copy (which may be starting itself), or waits
// for an ending one to let go of the lock.
constexpr int kFindMs = 5000;
constexpr int kAnswerMs = 3000;

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(dataFolder))
    , m_lock(lockPath(m_folder))
{
    // Only a holder that has ended leaves a stale lock, however long the running copy has run.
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
    const QDeadlineTimer deadline(kFindMs);
    for (;;) {
        if (m_lock.tryLock(0)) {
            if (!listen())
                consoleLine(u"main"_s, u"later starts on this profile cannot reach this copy: "_s + m_server->errorString());
            return Claim::running;
        }
        if (m_lock.error() != QLockFile::LockFailedError) {
            // A folder that takes no lock keeps nobody out.
            consoleLine(u"main"_s, u"the profile's lock cannot be taken (%1); starting anyway"_s.arg(int(m_lock.error())));
            return Claim::running;
        }
        if (askToRaise())
            return Claim::forwarded;
        // The copy that holds the lock is starting (and listens in a moment) or ending.
        if (deadline.hasExpired())
            return Claim::unreached;
        QThread::msleep(100);
    }
}

void SingleInstance::stopListening()
{
    if (m_server)
        m_server->close();
}

void SingleInstance::release()
{
    stopListening();
    m_lock.unlock();
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName(m_folder);
    // The lock is ours: a socket left under that name is a dead copy's.
    QLocalServer::removeServer(name);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return m_server->listen(name);
}

bool SingleInstance::askToRaise() const
{
    QLocalSocket socket;
    socket.connectToServer(serverName(m_folder));
    if (!socket.waitForConnected(kAnswerMs))
        return false;
    socket.write(kRaise);
    if (!socket.waitForBytesWritten(kAnswerMs))
        return false;
    QByteArray answer;
    const QDeadlineTimer deadline(kAnswerMs);
    while (!answer.endsWith('\n') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        answer += socket.read(64 - answer.size());
        if (answer.size() >= 64)
            break;
    }
    return answer == kDone;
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
                if (m_raise)
                    m_raise();
                socket->write(kDone);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace qv
