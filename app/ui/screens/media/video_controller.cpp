/*
 * Fetches one video to a local file, opens it in a media player and reports the result to whoever
 * awaits initialize(). A loaded file, a player error, a failed fetch, the time limit and a release
 * all go through settle(), where the first result wins. A release can come while initialize() is
 * suspended, so the coroutine holds its own shares of the completion and the failure text and
 * reaches the controller through a guarded pointer. Once released, the controller cannot be used
 * for playing again.
 */
#include "ui/screens/media/video_controller.h"

#include "platform/video_player.h"
#include "ui/screens/media/video_download.h"
#include "utils/completion.h"

#include <QAudioOutput>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QVideoSink>

namespace qv {

VideoController::VideoController(QUrl url, QObject *parent) : QObject(parent), m_url(std::move(url))
{
    // Created before the early return below, because initialize() waits on it even when there is
    // no player.
    m_init = std::make_shared<Completion>();
    VideoPlayer *platform = VideoPlayer::current();
    m_player = platform ? platform->createPlayer(this) : nullptr;
    if (!m_player)
        return;
    m_sink = new QVideoSink(this);
    m_player->setVideoSink(m_sink);
    if (QAudioOutput *audio = m_player->audioOutput())
        m_volume = audio->volume();
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        // release() disconnects the player but not the sink, so a late frame has to be dropped
        // here.
        if (m_released)
            return;
        m_frame = frame;
        if (frame.isValid() && frame.height() > 0) {
            const qreal aspect = qreal(frame.width()) / frame.height();
            // Real frames override the shape taken from the metadata: 1920 by 1080 gives about
            // 1.78. While m_aspect is 0 the comparison fails, so the first usable frame sets it.
            if (!qFuzzyCompare(aspect, m_aspect)) {
                m_aspect = aspect;
                Q_EMIT changed();
            }
        }
        Q_EMIT frameChanged();
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia || (status == QMediaPlayer::BufferedMedia && m_player->duration() > 0)) {
            const QSize size = m_player->metaData().value(QMediaMetaData::Resolution).toSize();
            // Only fills in an unknown shape, and does so before settle() so that the resumed load
            // already finds it.
            if (m_aspect == 0 && size.height() > 0)
                m_aspect = qreal(size.width()) / size.height();
            settle(QString());
        } else if (status == QMediaPlayer::InvalidMedia) {
            settle(m_player->errorString().isEmpty() ? QStringLiteral("Formato de vídeo inválido") : m_player->errorString());
        }
        Q_EMIT changed();
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
        settle(text.isEmpty() ? QStringLiteral("Erro do leitor de vídeo") : text);
    });
    connect(m_player, &QMediaPlayer::positionChanged, this, &VideoController::changed);
    connect(m_player, &QMediaPlayer::durationChanged, this, &VideoController::changed);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VideoController::changed);
}

VideoController::~VideoController() { release(); }

// The flag and the text are set before completing, so a release() from the resumed code finds the
// load settled and returns from here at once. The local share keeps the completion alive if that
// code destroys the controller. An empty failure means success.
void VideoController::settle(const QString &failure)
{
    if (m_settled)
        return;
    m_settled = true;
    *m_failure = failure;
    // The waiting load resumes here (and may release this player).
    std::shared_ptr<Completion> init = m_init;
    init->complete();
}

QCoro::Task<QString> VideoController::initialize(int stallMs)
{
    std::shared_ptr<Completion> init = m_init;
    std::shared_ptr<QString> failure = m_failure;
    if (!m_player)
        settle(QStringLiteral("Leitor de vídeo indisponível"));
    // A second call during the fetch starts no new one and just waits for the same result; after
    // settling it returns the stored text.
    if (!m_settled && !m_download) {
        QPointer<VideoController> self(this);
        m_download = new VideoDownload(m_url, this);
        QPointer<VideoDownload> download = m_download;
        connect(download, &VideoDownload::progressed, this, &VideoController::fetchProgressed);
        const QString fetched = co_await download->run(stallMs);
        // A release meanwhile has settled the load already.
        if (self && !self->m_settled && !self->m_released) {
            // An empty result with the download gone is still a failure, as there is no file to
            // open.
            if (!fetched.isEmpty() || !download) {
                self->settle(fetched.isEmpty() ? QStringLiteral("Transferência do vídeo cancelada") : fetched);
            } else {
                // Starts after the fetch, so a slow network does not use up the opening time. If
                // the load has settled by then, settle() ignores the call.
                QTimer::singleShot(openLimitMs, self, [self] {
                    if (self)
                        self->settle(QStringLiteral("O vídeo não abriu em %1 s").arg(openLimitMs / 1000));
                });
                self->m_player->setSource(QUrl::fromLocalFile(download->filePath()));
            }
        }
    }
    co_await init->wait();
    // Read through the shared box: the controller may be on its way out by now.
    const QString out = *failure;
    co_return out;
}

void VideoController::play()
{
    if (m_player && !m_released)
        m_player->play();
}

void VideoController::pause()
{
    if (m_player && !m_released)
        m_player->pause();
}

void VideoController::seekTo(qint64 ms)
{
    // Negative times become 0, so seeking back 10 s from 4 s goes to the start; no upper limit is
    // applied here.
    if (m_player && !m_released)
        m_player->setPosition(qMax<qint64>(0, ms));
}

void VideoController::setVolume(qreal volume)
{
    if (m_released)
        return;
    // Kept even without a player or audio output, so value() reports the volume that was asked
    // for, clamped: 1.4 becomes 1.
    m_volume = qBound<qreal>(0, volume, 1);
    if (m_player && m_player->audioOutput())
        m_player->audioOutput()->setVolume(float(m_volume));
    Q_EMIT changed();
}

VideoState VideoController::value() const
{
    VideoState s;
    s.volume = m_volume;
    s.aspectRatio = m_aspect;
    // Without a live player, position and duration stay 0 and playing false, while volume and
    // shape keep their last values.
    if (m_player && !m_released) {
        s.position = m_player->position();
        s.duration = m_player->duration();
        s.playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    }
    return s;
}

void VideoController::release()
{
    if (m_released)
        return;
    // Set first, so anything resumed or called back during the steps below sees the controller as
    // released.
    m_released = true;
    if (m_player) {
        // Disconnected before stopping, so the stop itself emits no changed().
        m_player->disconnect(this);
        // Stop now: no sound goes on while the object waits for its deletion.
        m_player->stop();
        // Makes the player drop the file before the download that owns it is cancelled.
        m_player->setSource(QUrl());
        m_player->deleteLater();
        m_player = nullptr;
    }
    // Once the player has let go of it: the fetched file goes with the player.
    if (VideoDownload *download = m_download) {
        m_download = nullptr;
        download->cancel();
        download->deleteLater();
    }
    m_frame = QVideoFrame();
    // Ends a load that is still waiting with this text; one that has already settled keeps its
    // result.
    settle(QStringLiteral("Leitor libertado"));
}

} // namespace qv
