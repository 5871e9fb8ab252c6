#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>

class QAbstractSocket;

namespace qv {

enum class TcpConnect { connected, failed, timedOut };

// Connects `socket` to host:port and waits until it is connected, the system reports the
// attempt failed (refused, unreachable, unknown host: socket.errorString() says which) or
// `limit` passes without an answer, in which case the attempt is aborted. The socket must
// outlive the wait. Resumes from the event loop, never from inside one of the socket's signals.
QCoro::Task<TcpConnect> connectTcp(QAbstractSocket &socket, QString host, quint16 port, std::chrono::milliseconds limit);

} // namespace qv
