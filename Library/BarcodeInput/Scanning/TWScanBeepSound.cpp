/*
 * Keeps one replaceable beep for the process and plays it through QSoundEffect.
 */
#include "TWScanBeepSound.h"

#include "Bundle.h"

#include <QtCore/QUrl>
#include <QtMultimedia/QSoundEffect>

namespace {

class SoundEffectBeep final : public TWScanBeepSound {
public:
    SoundEffectBeep()
    {
        m_effect.setSource(QUrl::fromLocalFile(foundation::Bundle::main().pathForResource(QStringLiteral("beep"),
                                                                                       QStringLiteral("wav"))));
    }
    bool isPlaying() const override { return m_effect.isPlaying(); }
    void play(float volume) override
    {
        m_effect.setVolume(volume);
        m_effect.play();
    }

private:
    QSoundEffect m_effect;
};

// A static inside a function is created on first use, and returning it by reference lets shared
// and setShared work on the same pointer.
std::unique_ptr<TWScanBeepSound> &sharedSound()
{
    static std::unique_ptr<TWScanBeepSound> sound;
    return sound;
}

} // namespace

TWScanBeepSound &TWScanBeepSound::shared()
{
    if (!sharedSound())
        sharedSound() = std::make_unique<SoundEffectBeep>();
    return *sharedSound();
}

void TWScanBeepSound::setShared(std::unique_ptr<TWScanBeepSound> sound)
{
    // The previous sound is destroyed here, so references from shared must not be kept. Passing
    // null makes the next shared call build the standard beep.
    sharedSound() = std::move(sound);
}
