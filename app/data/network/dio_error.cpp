/*
 * Carries a failed request as an exception: its kind, a description, whether a socket caused it
 * and, for an error status, the reply itself. typeName() gives the kind as text for log lines.
 */
#include "data/network/dio_error.h"

namespace qv {

// The base class is initialised first, so it copies the text before the member initialiser moves
// description away.
DioError::DioError(Type type, QString description, bool socketCause, int statusCode, QByteArray responseBody)
    : std::runtime_error(description.toStdString())
    , m_type(type)
    , m_description(std::move(description))
    , m_socketCause(socketCause)
    , m_statusCode(statusCode)
    , m_responseBody(std::move(responseBody))
{}

QString DioError::typeName(Type type)
{
    switch (type) {
    case Type::connectionTimeout:
        return QStringLiteral("connectionTimeout");
    case Type::sendTimeout:
        return QStringLiteral("sendTimeout");
    case Type::receiveTimeout:
        return QStringLiteral("receiveTimeout");
    case Type::badCertificate:
        return QStringLiteral("badCertificate");
    case Type::badResponse:
        return QStringLiteral("badResponse");
    case Type::cancel:
        return QStringLiteral("cancel");
    case Type::connectionError:
        return QStringLiteral("connectionError");
    case Type::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only for a value outside the enumerators.
    return QStringLiteral("unknown");
}

} // namespace qv
