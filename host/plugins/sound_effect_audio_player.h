#pragma once

#include "platform/audio_player.h"

namespace qv {

// Short sounds through QSoundEffect (uncompressed WAV).
class SoundEffectAudioPlayer final : public AudioPlayer
{
public:
    std::unique_ptr<SoundPlayer> createPlayer() override;
};

} // namespace qv
