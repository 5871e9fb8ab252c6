#include "rendering/logo_fetch.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace qv {

namespace {

int g_requests = 0;

// The coroutine resumes inside the reply's own finished signal: release it later.
struct DeleteLater
{
    void operator()(QObject *o) const { o->deleteLater(); }
};

QNetworkAccessManager &network()
{
    // One manager for the process, created on the event-loop thread at first use.
    static QNetworkAccessManager *manager = new QNetworkAccessManager;
    return *manager;
}

} // namespace

int LogoFetch::requestsStarted() { return g_requests; }

QCoro::Task<std::optional<QByteArray>> LogoFetch::get(QString url)
{
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != u"http" && scheme != u"https") || address.host().isEmpty())
        co_return std::nullopt;

    QNetworkRequest request(address);
    request.setTransferTimeout(kTimeoutMs);
    // Redirects are followed only to http(s) and never from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    ++g_requests;
    std::unique_ptr<QNetworkReply, DeleteLater> reply(network().get(request));
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw] {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxLogoBytes)
            raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw](qint64 received, qint64) {
        if (received > kMaxLogoBytes)
            raw->abort();
    });
    co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(kTimeoutMs + 1000));
    if (!raw->isFinished()) {
        raw->abort();
        co_return std::nullopt;
    }
    if (raw->error() != QNetworkReply::NoError)
        co_return std::nullopt;
    if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    const QByteArray body = raw->readAll();
    if (body.size() > kMaxLogoBytes)
        co_return std::nullopt;
    co_return body;
}

} // namespace qv
