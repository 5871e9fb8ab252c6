#include "plugins/media_video_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>

namespace qv {

QMediaPlayer *MediaVideoPlayer::createPlayer(QObject *parent)
{
    auto *player = new QMediaPlayer(parent);
    // Sound only where there is somewhere to play it: without an output device (a machine
    // without a sound card) the picture plays alone instead of the whole video failing.
    if (!QMediaDevices::audioOutputs().isEmpty())
        player->setAudioOutput(new QAudioOutput(player));
    return player;
}

} // namespace qv
