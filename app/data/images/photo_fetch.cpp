#include "data/images/photo_fetch.h"

#include "data/images/photo_layout.h"
#include "utils/completion.h"
#include "utils/off_thread.h"

#include <QCoroNetworkReply>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdio>
#include <memory>

namespace qv::PhotoFetch {

namespace {

int g_requests = 0;

struct DeleteLater
{
    void operator()(QObject *o) const { o->deleteLater(); }
};

// Paths being written, each with the completion that its waiters await.
QHash<QString, std::shared_ptr<Completion>> &inFlight()
{
    static QHash<QString, std::shared_ptr<Completion>> map;
    return map;
}

bool hasFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

} // namespace

int requestsStarted() { return g_requests; }

bool isInFlight(const QString &path)
{
    QString p = path;
    if (p.endsWith(QStringLiteral(".part")))
        p.chop(5);
    return inFlight().contains(p);
}

bool replaceFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool readsAsImage(const QString &file)
{
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

bool bytesReadAsImage(const QByteArray &bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

QNetworkAccessManager *createClient(QObject *parent)
{
    auto *client = new QNetworkAccessManager(parent);
    client->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    client->setCookieJar(nullptr);
    return client;
}

QCoro::Task<Outcome> fetchTo(QNetworkAccessManager *client, QString url, QString path,
                             std::function<void()> beforeMove)
{
    if (!PhotoLayout::isFetchable(url))
        co_return Outcome{Result::notFetchable, 0};
    if (std::shared_ptr<Completion> other = inFlight().value(path)) {
        co_await other->wait();
        co_return Outcome{hasFile(path) ? Result::ok : Result::failed, 0};
    }
    auto mine = std::make_shared<Completion>();
    inFlight().insert(path, mine);
    struct Release
    {
        QString path;
        std::shared_ptr<Completion> done;
        ~Release()
        {
            if (inFlight().value(path) == done)
                inFlight().remove(path);
            done->complete();
        }
    } release{path, mine};

    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    ++g_requests;
    std::unique_ptr<QNetworkReply, DeleteLater> reply(client->get(request));
    QNetworkReply *raw = reply.get();
    co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(timeoutMs + 1000));
    if (!raw->isFinished()) {
        raw->abort();
        co_return Outcome{Result::failed, 0};
    }
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && (status < 200 || status > 299))
        co_return Outcome{Result::status, status};
    if (raw->error() != QNetworkReply::NoError || status == 0)
        co_return Outcome{Result::failed, status};

    const QString part = path + QStringLiteral(".part");
    // The image check (its first use loads the format plug-ins), the folder and the ".part"
    // write run on a pool thread: with several fetches in flight they would otherwise hold
    // the event loop between replies. What reaches the ".part" and then the name must read
    // as an image (format and size).
    QByteArray body = raw->readAll();
    reply.reset();
    // Without a step before the move, the move happens there too.
    const bool moveThere = !beforeMove;
    std::function<bool()> write = [body = std::move(body), path, part, moveThere]() mutable {
        if (!bytesReadAsImage(body))
            return false;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(part);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        if (out.write(body) != body.size()) {
            out.close();
            QFile::remove(part);
            return false;
        }
        out.close();
        body = QByteArray();
        if (moveThere && !replaceFile(part, path)) {
            QFile::remove(part);
            return false;
        }
        return true;
    };
    const bool written = co_await offThread<bool>(std::move(write));
    if (!written)
        co_return Outcome{Result::failed, status};
    if (moveThere)
        co_return Outcome{Result::ok, status};
    if (beforeMove)
        beforeMove();
    if (!replaceFile(part, path)) {
        QFile::remove(part);
        co_return Outcome{Result::failed, status};
    }
    co_return Outcome{Result::ok, status};
}

} // namespace qv::PhotoFetch
