/*
 * Turns a transport failure into the single text shown to the user. fromDioError() picks a text by
 * error type, and only an error status leads on to badResponseText(), which may prefer the
 * server's own "message". Building the 401 text also starts the logout, so calling this merely to
 * format an error can clear the stored sign-in data.
 */
#include "data/network/dio_exceptions.h"

#include "data/network/dio_error.h"
#include "utils/detach.h"
#include "utils/json_reader.h"
#include "utils/shared_pref_utils.h"

namespace qv {

namespace {

// The reply's text "message", when the body is a JSON object carrying one.
std::optional<QString> bodyMessage(const QByteArray &body)
{
    const auto object = json::parseObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue value = object->value(QStringLiteral("message"));
    // An empty text still counts as a message, so value_or() in the caller does not replace it
    // with the built-in text.
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// 401 and 502 ignore the body; the other statuses prefer its message. For example, 422 with
// {"message":"Name taken"} gives "Name taken", and with an HTML body "Oops something went wrong".
QString badResponseText(int status, const QByteArray &body)
{
    switch (status) {
    case 400:
        return bodyMessage(body).value_or(QStringLiteral("Bad request"));
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return bodyMessage(body).value_or(QStringLiteral("Forbidden"));
    case 500:
        return bodyMessage(body).value_or(QStringLiteral("Internal server error"));
    case 502:
        return QStringLiteral("Bad gateway");
    default:
        return bodyMessage(body).value_or(QStringLiteral("Oops something went wrong"));
    }
}

} // namespace

DioExceptions::DioExceptions(QString message) : std::runtime_error(message.toStdString()), m_message(std::move(message)) {}

DioExceptions DioExceptions::fromDioError(const DioError &error)
{
    using T = DioError::Type;
    QString message;
    switch (error.type()) {
    case T::connectionTimeout:
        message = QStringLiteral("Connection timeout with API server");
        break;
    case T::sendTimeout:
        message = QStringLiteral("Send timeout in connection with API server");
        break;
    case T::receiveTimeout:
        message = QStringLiteral("Receive timeout in connection with API server");
        break;
    case T::badCertificate:
        message = QStringLiteral("Something went wrong");
        break;
    case T::badResponse:
        message = badResponseText(error.statusCode(), error.responseBody());
        break;
    case T::cancel:
        message = QStringLiteral("Request to API server was cancelled");
        break;
    case T::connectionError:
        message = QStringLiteral("Something went wrong");
        break;
    case T::unknown:
        // Only this type looks at the socket flag; connectionError has one text whatever the flag
        // says.
        message = error.socketCause() ? QStringLiteral("No Internet") : QStringLiteral("Unexpected error occurred");
        break;
    }
    // Compares the finished text, not the status, so rewording the 401 text means changing this
    // line too, or the logout no longer starts.
    if (message == u"Unauthorized")
        detach(onLogout());
    return DioExceptions(message);
}

} // namespace qv
