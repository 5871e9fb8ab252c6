#include "plugins/sound_effect_audio_player.h"

#include <QCoroSignal>
#include <QPointer>
#include <QSoundEffect>

#include <chrono>

namespace qv {

namespace {

class SoundEffectPlayer final : public SoundPlayer
{
public:
    QCoro::Task<bool> play(QUrl source) override
    {
        if (!m_effect)
            m_effect = new QSoundEffect();
        QPointer<QSoundEffect> effect = m_effect;
        if (effect->source() != source)
            effect->setSource(source);
        using namespace std::chrono_literals;
        while (effect && effect->status() == QSoundEffect::Loading)
            co_await qCoro(effect.data(), &QSoundEffect::statusChanged, 5s);
        if (!effect || effect->status() != QSoundEffect::Ready)
            co_return false;
        effect->play();
        co_return true;
    }

    ~SoundEffectPlayer() override { delete m_effect; }

private:
    QSoundEffect *m_effect = nullptr;
};

} // namespace

std::unique_ptr<SoundPlayer> SoundEffectAudioPlayer::createPlayer() { return std::make_unique<SoundEffectPlayer>(); }

} // namespace qv
