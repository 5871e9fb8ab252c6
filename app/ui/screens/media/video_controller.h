#pragma once

#include "ui/screens/media/video_download.h"

#include <QCoroTask>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVideoFrame>

#include <memory>

class QVideoSink;

namespace qv {

class Completion;

// What the video controls show of a player.
struct VideoState
{
    qint64 position = 0; // ms
    qint64 duration = 0; // ms
    bool playing = false;
    qreal volume = 1.0;      // 0 to 1
    qreal aspectRatio = 0.0; // width over height; 0 while unknown
};

// One network video: fetched whole into a file of its own (VideoDownload), then played from that
// file by a media player of the platform (VideoPlayer::current()) with a frame sink; the player
// never reads the network itself. initialize() waits until the media is loaded; play, pause,
// seek, volume; release() stops the fetch or the player at once (no more sound), lets the
// player go and removes the file. Every change of its state emits changed().
class VideoController : public QObject
{
    Q_OBJECT

public:
    VideoController(QUrl url, QObject *parent = nullptr);
    ~VideoController() override;

    // How long the player may take to open the fetched file.
    static constexpr int openLimitMs = 20000;

    // Fetches and loads the media; an empty text once it is loaded, otherwise the failure's
    // text (also when the fetch waits more than stallMs for its answer or its next bytes, when
    // the player does not open the file within openLimitMs, when there is no player, or when
    // it is released).
    QCoro::Task<QString> initialize(int stallMs);
    void play();
    void pause();
    void seekTo(qint64 ms);
    void setVolume(qreal volume);
    void release();

    bool isReleased() const { return m_released; }
    VideoState value() const;
    QVideoFrame frame() const { return m_frame; }
    QUrl url() const { return m_url; }
    QMediaPlayer *player() const { return m_player; }
    // The fetch of the video (until it is released).
    VideoDownload *download() const { return m_download; }

Q_SIGNALS:
    void changed();
    void frameChanged();
    // More of the video has been fetched: bytes so far, and the announced length or -1.
    void fetchProgressed(qint64 received, qint64 expected);

private:
    void settle(const QString &failure);

    QUrl m_url;
    QPointer<QMediaPlayer> m_player;
    QPointer<VideoDownload> m_download;
    QVideoSink *m_sink = nullptr;
    QVideoFrame m_frame;
    qreal m_volume = 1.0;
    qreal m_aspect = 0.0;
    bool m_released = false;
    bool m_settled = false;
    std::shared_ptr<QString> m_failure = std::make_shared<QString>();
    std::shared_ptr<Completion> m_init;
};

} // namespace qv
