/*
 * Sends JSON requests through a QNetworkAccessManager and returns the reply body as text, or
 * throws a DioError that says how the request failed. The public verbs all lead to send, which
 * builds the request, limits it with a connect timer followed by a receive timer, and follows
 * redirects in a loop. A Watch shared with the signal handlers records which timer aborted the
 * reply and whether the request went out; classify reads it once the reply has ended to choose the
 * error type. Token and language are read again for each hop.
 */
#include "data/network/dio_client.h"

#include "data/network/dio_error.h"
#include "data/network/request_log.h"
#include "sp_util.h"
#include "utils/app_config.h"
#include "utils/preference_keys.h"
#include "utils/shared_pref_utils.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace qv {

namespace {

// Why the client itself aborted a reply.
enum class AbortReason { none, connectTimeout, receiveTimeout };

// Held by shared_ptr in send and in the handlers connected to the reply, so it stays valid for
// whichever of them lasts longest. The sent flag separates a failure to connect from a failure
// after the request went out.
struct Watch
{
    AbortReason reason = AbortReason::none;
    bool sent = false;
};

bool isSocketError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return true;
    default:
        return false;
    }
}

// The socket failures that mean "this machine cannot reach the server at all".
bool isUnreachable(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

DioError classify(QNetworkReply *reply, const Watch &watch, const QByteArray &body)
{
    using T = DioError::Type;
    const QString description = reply->errorString();
    // The timers' reasons are tested first because their abort() also shows up as
    // OperationCanceledError, which would otherwise be reported as a plain cancel.
    if (watch.reason == AbortReason::connectTimeout)
        return DioError(T::connectionTimeout, QStringLiteral("The connection took longer than the connect limit"));
    if (watch.reason == AbortReason::receiveTimeout)
        return DioError(T::receiveTimeout, QStringLiteral("The reply took longer than the receive limit"));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Tested before Qt's error code, since Qt turns a status such as 404 into a network error too;
    // this way the caller gets the code and the body. A 200 whose transfer broke off passes on to
    // the tests below.
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299)) {
        const int code = status.toInt();
        return DioError(T::badResponse, QStringLiteral("The server answered with status %1").arg(code), false, code, body);
    }

    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::SslHandshakeFailedError)
        return DioError(T::badCertificate, description);
    // Both timer aborts have been handled above, so this is a cancellation from elsewhere.
    if (error == QNetworkReply::OperationCanceledError)
        return DioError(T::cancel, description);
    // Qt's own timeouts are split the same way as the client's timers: before the request went out
    // it is the connection that was late, afterwards the reply.
    if (error == QNetworkReply::TimeoutError && !watch.sent)
        return DioError(T::connectionTimeout, description, true);
    if (error == QNetworkReply::TimeoutError)
        return DioError(T::receiveTimeout, description, true);
    if (isUnreachable(error))
        return DioError(T::unknown, description, true); // "No Internet", also while connecting
    // What remains here are failures such as a connection closed by the other side or a proxy
    // error; they count as connection errors only while the request had not gone out.
    if (isSocketError(error))
        return watch.sent ? DioError(T::unknown, description, true) : DioError(T::connectionError, description, true);
    return DioError(T::unknown, description, false);
}

// Redirects followed, not requests sent: hops 0 to 5 make up to six requests, and a redirect
// answering the sixth is reported as a bad status.
constexpr int kMaxRedirects = 5;

// A URL without a port equals one that names the default, so under https no port and 443 match.
// The schemes must be equal, so a redirect from http to https is not followed.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

RequestLog::Headers requestHeaders(const QNetworkRequest &request)
{
    RequestLog::Headers out;
    for (const QByteArray &name : request.rawHeaderList())
        out.append({name, request.rawHeader(name)});
    return out;
}

} // namespace

DioClient::DioClient(QNetworkAccessManager *http) : m_http(http) {}

// The m_baseUrl callback, when set, wins over the configured address; it is asked for each send,
// so a change takes effect with the next request.
QString DioClient::baseUrl() const { return m_baseUrl ? m_baseUrl() : AppConfig::apiBaseUrl(); }

QCoro::Task<QString> DioClient::get(QString path, RequestOptions options)
{
    co_return co_await send("GET", std::move(path), {}, std::move(options));
}

QCoro::Task<QString> DioClient::post(QString path, QByteArray body, RequestOptions options)
{
    co_return co_await send("POST", std::move(path), std::move(body), std::move(options));
}

QCoro::Task<QString> DioClient::del(QString path, RequestOptions options)
{
    co_return co_await send("DELETE", std::move(path), {}, std::move(options));
}

QCoro::Task<QString> DioClient::send(QByteArray method, QString path, QByteArray body, RequestOptions options)
{
    if (!m_http)
        throw DioError(DioError::Type::unknown, QStringLiteral("The HTTP client is gone"));

    QString base = baseUrl();
    // Only the base loses its slashes, so path must start with one: "host/" and "/cars" give
    // "host/cars", whereas "cars" would give "hostcars".
    while (base.endsWith(u'/'))
        base.chop(1);
    QUrl url(base + path);

    // Redirects are followed here, and only within the origin of the request, so the "auth"
    // header never travels to another host; a redirect elsewhere ends as a bad status.
    for (int hop = 0;; ++hop) {
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // HTTP/1.1 as the platform expects; it also reports when the request went out, which
        // is where the connect limit ends and the receive limit begins.
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);

        // Header interceptor: the current token and language, read as the request goes out.
        QByteArray token = (co_await getToken()).toUtf8();
        if (token.isNull())
            token = QByteArrayLiteral(""); // an empty header, not a missing one
        request.setRawHeader("auth", token);
        QString locale = SpUtil::getString(prefs::appLocale.name());
        if (locale.isEmpty())
            locale = prefs::appLocale.defaultValue;
        request.setRawHeader("lg", locale.toUtf8());
        // Set last, so a caller's header replaces the default of the same name, "auth" and "lg"
        // included.
        for (const auto &[name, value] : options.headers)
            request.setRawHeader(name, value.isNull() ? QByteArrayLiteral("") : value);

        RequestLog::request(method, url, path, requestHeaders(request), body);

        QNetworkReply *raw = nullptr;
        if (method == "GET")
            raw = m_http->get(request);
        else if (method == "POST")
            raw = m_http->post(request, body);
        else if (method == "DELETE")
            raw = m_http->deleteResource(request);
        else
            raw = m_http->sendCustomRequest(request, method, body);
        // The coroutine may resume from inside one of the reply's own signals, where deleting the
        // reply directly is not allowed, so deletion is left to the event loop.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(raw, [](QNetworkReply *r) { r->deleteLater(); });

        auto watch = std::make_shared<Watch>();
        // As children of the reply, the timers are deleted with it, so the raw pointers captured
        // below stay good as long as the connections that use them.
        auto *connectTimer = new QTimer(raw);
        auto *receiveTimer = new QTimer(raw);
        connectTimer->setSingleShot(true);
        receiveTimer->setSingleShot(true);
        const auto receiveLimit = m_timeouts.receive;
        QObject::connect(connectTimer, &QTimer::timeout, raw, [raw, watch] {
            // Set before abort(), which can finish the reply and wake the waiting coroutine before
            // it returns.
            watch->reason = AbortReason::connectTimeout;
            raw->abort();
        });
        QObject::connect(receiveTimer, &QTimer::timeout, raw, [raw, watch] {
            watch->reason = AbortReason::receiveTimeout;
            raw->abort();
        });
        // Switches from the connect limit to the receive limit exactly once; repeated calls return
        // early.
        const auto onSent = [watch, connectTimer, receiveTimer, receiveLimit] {
            if (watch->sent)
                return;
            watch->sent = true;
            connectTimer->stop();
            receiveTimer->start(receiveLimit);
        };
        // Incoming data proves that the request went out, even if requestSent was not seen first.
        // With a receive limit of, say, 30 seconds, a reply that delivers something every 20
        // seconds never times out, however long it takes in total.
        const auto onData = [receiveTimer, receiveLimit, onSent] {
            onSent();
            receiveTimer->start(receiveLimit); // silence is measured from the latest data
        };
        QObject::connect(raw, &QNetworkReply::requestSent, raw, onSent);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, onData);
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, onData);
        connectTimer->start(m_timeouts.connect);

        // A reply that is already finished is not waited for. The -1 switches off the wait's own
        // time limit, leaving the two timers in charge.
        if (!raw->isFinished())
            co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(-1));
        // The reply outlives this pass until its deferred deletion, so a timer left running could
        // still fire on it.
        connectTimer->stop();
        receiveTimer->stop();

        // An aborted reply is closed, and reading a closed device yields nothing but a warning.
        const QByteArray replyBody = raw->isOpen() ? raw->readAll() : QByteArray();
        const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // 0 means that no HTTP status arrived at all.
        const int code = status.isValid() ? status.toInt() : 0;
        const bool answered = watch->reason == AbortReason::none && raw->error() == QNetworkReply::NoError;
        if (answered && code >= 200 && code <= 299) {
            RequestLog::Headers headers;
            for (const auto &pair : raw->rawHeaderPairs())
                headers.append(pair);
            RequestLog::response(method, url, path, code, headers, replyBody);
            co_return QString::fromUtf8(replyBody);
        }

        const QByteArray location = raw->rawHeader("Location");
        // Under the manual policy a redirect arrives without a network error, so only the status
        // code tells it from a success.
        const bool redirect = answered && (code == 301 || code == 302 || code == 303 || code == 307 || code == 308);
        if (redirect && !location.isEmpty() && hop < kMaxRedirects) {
            // Location may be relative; resolving it against the current URL gives the origin
            // check an absolute one.
            const QUrl next = url.resolved(QUrl::fromEncoded(location));
            if (sameOrigin(url, next)) {
                RequestLog::response(method, url, path, code, {}, {});
                // 301, 302 and 303 turn a POST into a GET without body, as browsers do.
                if (code == 303 || ((code == 301 || code == 302) && method == "POST")) {
                    method = "GET";
                    body.clear();
                }
                url = next;
                continue;
            }
        }

        // Redirects that were not followed end here as well, whether for another origin, a missing
        // Location or too many hops, and become a badResponse with their 3xx code.
        DioError error = classify(raw, *watch, replyBody);
        RequestLog::failure(method, url, path, error);
        throw error;
    }
}

} // namespace qv
