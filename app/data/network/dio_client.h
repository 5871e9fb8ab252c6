#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

namespace qv {

// Per-request options: extra headers sent with one request (after the two standard ones,
// which they may replace).
struct RequestOptions
{
    QList<QPair<QByteArray, QByteArray>> headers;
};

// The configured platform HTTP client around the process's QNetworkAccessManager.
//
// Every request goes to the API base address (AppConfig::apiBaseUrl(), ending in "/api/v1")
// followed by the path, with the content type "application/json" and the headers "auth" (the
// stored access token as it is, empty when none is stored) and "lg" (the preference
// "app_locale", "pt" when empty), read when the request is sent. Redirects are followed only
// within the same origin, so the token never travels to another host.
//
// A reply with a status from 200 to 299 gives its body as text, unparsed; anything else throws
// DioError. Every request, reply and failure goes to the request log (see request_log.h).
class DioClient
{
public:
    struct Timeouts
    {
        // From the start of the request until it has been sent (connection and TLS set-up).
        std::chrono::milliseconds connect{60000};
        // Once sent: the longest silence from the server before the reply is complete.
        std::chrono::milliseconds receive{30000};
    };

    explicit DioClient(QNetworkAccessManager *http);

    QCoro::Task<QString> get(QString path, RequestOptions options = {});
    QCoro::Task<QString> post(QString path, QByteArray body, RequestOptions options = {});
    QCoro::Task<QString> del(QString path, RequestOptions options = {});

    // The base address every path is appended to (by default AppConfig::apiBaseUrl(), read for
    // each request). Tests point it elsewhere.
    void setBaseUrlProvider(std::function<QString()> provider) { m_baseUrl = std::move(provider); }
    QString baseUrl() const;

    void setTimeouts(Timeouts timeouts) { m_timeouts = timeouts; }
    Timeouts timeouts() const { return m_timeouts; }

    QNetworkAccessManager *http() const { return m_http; }

private:
    QCoro::Task<QString> send(QByteArray method, QString path, QByteArray body, RequestOptions options);

    QPointer<QNetworkAccessManager> m_http;
    std::function<QString()> m_baseUrl;
    Timeouts m_timeouts;
};

} // namespace qv
