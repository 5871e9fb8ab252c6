#include "ui/screens/media/video_download.h"

#include "data/network/http_client_factory.h"
#include "i18n/app_translations.h"
#include "platform/app_directories.h"
#include "utils/completion.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryFile>
#include <QTimer>

namespace qv {

namespace {

// Outside text (a reason phrase, a network error) is cut before it is shown.
constexpr int kMaxOutsideText = 160;

QString bounded(const QString &text)
{
    const QString simple = text.simplified();
    return simple.size() > kMaxOutsideText ? simple.left(kMaxOutsideText) + QStringLiteral("…") : simple;
}

QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1024 * 1024), 'f', bytes < 1024 * 1024 ? 2 : 0); }

// A file of a viewer that ended without removing it (the process was killed) is removed by a
// later fetch once it is a day old: files of a running viewer are never that old.
void sweepLeftovers(const QString &folder)
{
    static bool swept = false;
    if (swept)
        return;
    swept = true;
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("video-*")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &info : files)
        if (info.lastModified().toUTC() < dayAgo)
            QFile::remove(info.absoluteFilePath());
}

// The address's own extension when it looks like one ("mp4", "webm"), else none.
QString suffixOf(const QUrl &url)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{2,5}$"));
    const QString suffix = QFileInfo(url.path()).suffix();
    return plain.match(suffix).hasMatch() ? QStringLiteral(".") + suffix.toLower() : QString();
}

} // namespace

VideoDownload::VideoDownload(QUrl url, QObject *parent) : QObject(parent), m_url(std::move(url))
{
    m_done = std::make_shared<Completion>();
}

VideoDownload::~VideoDownload() { cancel(); }

QString VideoDownload::folder()
{
    const QString path = QDir(AppDirectories::current().applicationSupport()).filePath(QStringLiteral("qv_cache/videos"));
    QDir().mkpath(path);
    return path;
}

QString VideoDownload::filePath() const { return m_file ? m_file->fileName() : QString(); }

QCoro::Task<QString> VideoDownload::run(int stallMs)
{
    std::shared_ptr<Completion> done = m_done;
    std::shared_ptr<QString> failure = m_failure;
    if (!m_settled && !m_reply) {
        const QString dir = folder();
        sweepLeftovers(dir);
        m_file = new QTemporaryFile(QDir(dir).filePath(QStringLiteral("video-XXXXXX") + suffixOf(m_url)), this);
        if (!m_file->open() || m_file->fileName().isEmpty()) {
            finish(QStringLiteral("Não foi possível guardar o vídeo (%1)").arg(bounded(m_file->errorString())));
        } else {
            m_http = CustomHttpOverrides::createHttpClient(this);
            QNetworkRequest request(m_url);
            // Photos and videos of the platform may live on another host: any http(s) hop but
            // a step down from https, a few at most.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
            request.setMaximumRedirectsAllowed(maxRedirects);
            request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
            request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
            request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
            request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
            // The bytes as stored, so the body's length is the announced one.
            request.setRawHeader("Accept-Encoding", "identity");
            m_stallMs = stallMs;
            m_stall = new QTimer(this);
            m_stall->setSingleShot(true);
            m_stall->setInterval(stallMs);
            connect(m_stall, &QTimer::timeout, this,
                    [this] { finish(QStringLiteral("O vídeo não carregou em %1 s").arg(m_stallMs / 1000.0)); });
            m_window = new QTimer(this);
            m_window->setInterval(s_windowMs);
            connect(m_window, &QTimer::timeout, this, &VideoDownload::onWindow);
            m_reply = m_http->get(request);
            // The transfer reads no further ahead than this: a body is never taken in faster
            // than the file is written, nor past the cap by more than this.
            m_reply->setReadBufferSize(readAheadBytes);
            connect(m_reply, &QNetworkReply::metaDataChanged, this, &VideoDownload::onMetaData);
            connect(m_reply, &QNetworkReply::readyRead, this, &VideoDownload::onReadyRead);
            connect(m_reply, &QNetworkReply::finished, this, &VideoDownload::onFinished);
            m_stall->start();
        }
    }
    co_await done->wait();
    // Read through the shared box: this object may be gone by now.
    const QString out = *failure;
    co_return out;
}

void VideoDownload::onMetaData()
{
    if (m_settled || !m_reply)
        return;
    m_stall->start();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_accepted = status >= 200 && status < 300;
    if (!m_accepted)
        return; // the failure is told once the answer ends
    bool known = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (known && length > s_maxBytes) {
        finish(
            QStringLiteral("O vídeo é demasiado grande (%1 MB; o máximo é %2 MB)").arg(megabytes(length), megabytes(s_maxBytes)));
        return;
    }
    if (known && length >= 0) {
        m_expected = length;
        // Refused before a byte is written when it cannot fit.
        QStorageInfo disk(QFileInfo(m_file->fileName()).absolutePath());
        if (disk.isValid() && disk.isReady() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < length - m_written) {
            finish(trParams(
                QStringLiteral("video.err_no_space"),
                {{QStringLiteral("size"), megabytes(length)}, {QStringLiteral("free"), megabytes(disk.bytesAvailable())}}));
            return;
        }
    }
    if (!m_window->isActive()) {
        m_windowStart = m_written;
        m_window->start();
    }
}

void VideoDownload::onWindow()
{
    if (m_settled || !m_reply)
        return;
    // The whole window's worth, or what is left of an announced body.
    const qint64 need = m_expected >= 0 ? qMin(s_minWindowBytes, m_expected - m_windowStart) : s_minWindowBytes;
    if (m_written - m_windowStart < need) {
        finish(trParams(QStringLiteral("video.err_too_slow"),
                        {{QStringLiteral("kb"), QString::number(s_minWindowBytes / 1024)},
                         {QStringLiteral("seconds"), QString::number(s_windowMs / 1000.0)}}));
        return;
    }
    m_windowStart = m_written;
}

void VideoDownload::onReadyRead()
{
    if (m_settled || !m_reply)
        return;
    m_stall->start();
    if (!m_accepted) {
        m_reply->readAll(); // the body of a refusal is not kept
        return;
    }
    // Past the cap: nothing of it is written, and the transfer stops here.
    if (m_written + m_reply->bytesAvailable() > s_maxBytes) {
        finish(QStringLiteral("O vídeo é demasiado grande (mais de %1 MB)").arg(megabytes(s_maxBytes)));
        return;
    }
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return;
    if (m_file->write(chunk) != chunk.size()) {
        finish(QStringLiteral("Não foi possível guardar o vídeo (%1)").arg(bounded(m_file->errorString())));
        return;
    }
    m_written += chunk.size();
    Q_EMIT progressed(m_written, m_expected);
}

void VideoDownload::onFinished()
{
    if (m_settled || !m_reply)
        return;
    onReadyRead();
    if (m_settled)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = m_reply->error();
    // A redirect not followed: the last answer's status line would only say "302".
    if (error == QNetworkReply::TooManyRedirectsError) {
        finish(trKey(QStringLiteral("video.err_too_many_redirects")));
        return;
    }
    if (error == QNetworkReply::InsecureRedirectError || (error != QNetworkReply::NoError && status >= 300 && status < 400)) {
        finish(trKey(QStringLiteral("video.err_redirect_refused")));
        return;
    }
    if (status != 0 && (status < 200 || status >= 300)) {
        const QString reason = bounded(m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        finish(QStringLiteral("O servidor respondeu %1%2")
                   .arg(status)
                   .arg(reason.isEmpty() ? QString() : QStringLiteral(" ") + reason));
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        finish(QStringLiteral("O vídeo não chegou (%1)").arg(bounded(m_reply->errorString())));
        return;
    }
    bool known = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    if (status == 0 || (known && length != m_written) || m_written == 0) {
        finish(QStringLiteral("O vídeo chegou incompleto"));
        return;
    }
    if (!m_file->flush()) {
        finish(QStringLiteral("Não foi possível guardar o vídeo (%1)").arg(bounded(m_file->errorString())));
        return;
    }
    finish(QString());
}

void VideoDownload::finish(const QString &failure, bool removeFile)
{
    if (m_settled) {
        if (removeFile)
            this->removeFile();
        return;
    }
    m_settled = true;
    *m_failure = failure;
    stopTransfer();
    if (removeFile || !failure.isEmpty())
        this->removeFile();
    // Last: the waiting run resumes here, and its caller may let this object go.
    std::shared_ptr<Completion> done = m_done;
    done->complete();
}

void VideoDownload::stopTransfer()
{
    if (m_stall)
        m_stall->stop();
    if (m_window)
        m_window->stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
}

void VideoDownload::removeFile()
{
    if (QTemporaryFile *file = m_file) {
        m_file = nullptr;
        file->remove();
        delete file;
    }
}

void VideoDownload::cancel() { finish(QStringLiteral("Transferência do vídeo cancelada"), true); }

} // namespace qv
