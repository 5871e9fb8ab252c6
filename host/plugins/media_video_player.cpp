#include "plugins/media_video_player.h"

#include <QAudioOutput>
#include <QMediaPlayer>

namespace qv {

QMediaPlayer *MediaVideoPlayer::createPlayer(QObject *parent)
{
    auto *player = new QMediaPlayer(parent);
    player->setAudioOutput(new QAudioOutput(player));
    return player;
}

} // namespace qv
