#pragma once

#include "platform/plugin_registry.h"

#include <QObject>
#include <QUrl>

class QMediaPlayer;

namespace qv {

// The host's video facility: makes media players for the video player sheet. The caller owns
// the player (through parent) and gives it an output (a video widget or sink).
class VideoPlayer : public Plugin
{
public:
    static constexpr const char *pluginName = "video_player";

    virtual QMediaPlayer *createPlayer(QObject *parent) = 0;

    static VideoPlayer *current() { return PluginRegistry::instance().get<VideoPlayer>(); }
};

} // namespace qv
