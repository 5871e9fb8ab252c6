#pragma once

#include "platform/video_player.h"

namespace qv {

// Video playback through QMediaPlayer (the FFmpeg or GStreamer back end of Qt Multimedia).
class MediaVideoPlayer final : public VideoPlayer
{
public:
    QMediaPlayer *createPlayer(QObject *parent) override;
};

} // namespace qv
