#pragma once

#include "platform/video_player.h"

namespace qv {

// Video playback through QMediaPlayer (Qt Multimedia; on Linux its GStreamer back end, which
// needs the base, good, bad and libav plug-in sets for MP4 with H.264 and AAC over HTTP).
class MediaVideoPlayer final : public VideoPlayer
{
public:
    QMediaPlayer *createPlayer(QObject *parent) override;
};

} // namespace qv
