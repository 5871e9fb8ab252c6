#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace qv {

// A transport failure of the platform HTTP client: the request never got a 2xx answer.
// Callers of QuorvelApi receive it unchanged; QuorvelRepository maps it to one user-facing
// text through DioExceptions.
class DioError : public std::runtime_error
{
public:
    enum class Type {
        connectionTimeout, // no connection within the connect limit
        sendTimeout,       // kept for the mapping table; the client sets no send limit
        receiveTimeout,    // connected, but the reply stalled past the receive limit
        badCertificate,    // the server's certificate was rejected
        badResponse,       // the server answered with a status outside 200-299
        cancel,            // the request was aborted
        connectionError,   // another socket failure while the connection was being set up
        unknown,           // anything else; socketCause tells whether a socket failed
    };

    DioError(Type type, QString description, bool socketCause = false, int statusCode = 0, QByteArray responseBody = {});

    Type type() const { return m_type; }
    // The client's own description of the failure (also the text of what()).
    QString description() const { return m_description; }
    // Whether the failure came from the network socket (refused, unreachable, reset, ...).
    bool socketCause() const { return m_socketCause; }
    // For badResponse: the HTTP status and the reply body as received.
    int statusCode() const { return m_statusCode; }
    QByteArray responseBody() const { return m_responseBody; }

    static QString typeName(Type type);

private:
    Type m_type;
    QString m_description;
    bool m_socketCause;
    int m_statusCode;
    QByteArray m_responseBody;
};

} // namespace qv
