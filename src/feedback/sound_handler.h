#pragma once
#include "platform/audio/source.h"
#include "platform/game_api.h"

namespace tf {

// The game's one sound service: short effects and the background track. The first instance survives
// scene loads; copies in later scenes remove themselves at creation.
class SoundHandler : public Component {
public:
    // The live instance of the current engine, or null before the first one is created.
    static SoundHandler* Instance();

    void PlayWinSound();
    void StopWinSound();
    // Pauses the background while the lose jingle plays, then resumes it where it was.
    void PlayLoseSound();
    void PlayPickUpSound();
    void PlaySetSound();
    void PlayBreakSound();
    // Never restarts a capture jingle that is still sounding.
    void PlayCapturingSound();
    // Swaps the background track when the win count is a multiple of four.
    void TryChangeBackgroundMusic();

    int LevelCounter() const { return _levelCounter; }
    engine::AudioSource* CurrentBackground() const { return _currentBackground.Get(); }

    static void Describe(io::TypeBuilder<SoundHandler>& t);

protected:
    // At creation: claims the instance slot or, when another instance is live, removes this copy.
    void Awake() override;
    // Before the first frame: the first track is started by its source's own play-at-start setting.
    void Start() override;

private:
    void IncreaseLevelCounter();
    static void RandomizePitch(engine::AudioSource& source);
    Routine StartingLoseSound(Ref<engine::AudioSource> background);

    Ref<engine::AudioSource> _win;
    Ref<engine::AudioSource> _set;
    Ref<engine::AudioSource> _lose;
    Ref<engine::AudioSource> _break;
    Ref<engine::AudioSource> _pickUp;
    Ref<engine::AudioSource> _capturing;
    Ref<engine::AudioSource> _background1;
    Ref<engine::AudioSource> _background2;
    Ref<engine::AudioSource> _currentBackground;
    int _levelCounter = 0;
};

}  // namespace tf
