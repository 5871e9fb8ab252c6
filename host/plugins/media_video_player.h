#pragma once

#include "platform/video_player.h"

namespace qv {

// Video playback through QMediaPlayer (Qt Multimedia; on Linux its GStreamer back end, which
// needs the base, good, bad and libav plug-in sets for MP4 with H.264 and AAC). The players
// play the files the application fetched itself: never a network address, so GStreamer's own
// HTTP source is never started (and never torn down mid-stream).
class MediaVideoPlayer final : public VideoPlayer
{
public:
    QMediaPlayer *createPlayer(QObject *parent) override;
};

} // namespace qv
