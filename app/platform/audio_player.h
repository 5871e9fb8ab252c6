#pragma once

#include "platform/plugin_registry.h"

#include <QCoroTask>
#include <QUrl>

#include <memory>

namespace qv {

// One player of short sounds (a Qt resource such as "qrc:/sounds/notify.wav" or a file URL).
class SoundPlayer
{
public:
    virtual ~SoundPlayer() = default;
    // Starts playing source; completes once playback started (true) or could not (false).
    virtual QCoro::Task<bool> play(QUrl source) = 0;
};

// The host's audio facility: makes players.
class AudioPlayer : public Plugin
{
public:
    static constexpr const char *pluginName = "audio_player";

    virtual std::unique_ptr<SoundPlayer> createPlayer() = 0;

    static AudioPlayer *current() { return PluginRegistry::instance().get<AudioPlayer>(); }
};

} // namespace qv
