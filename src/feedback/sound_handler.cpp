/*
 * Plays effects and switches between two background tracks from one object that outlives its
 * scene. Awake settles which instance stays, Start records the first track as current, and the
 * play methods then act on the assigned sources. A win raises the counter that
 * TryChangeBackgroundMusic tests, while a loss pauses the track current at that moment.
 */
#include "feedback/sound_handler.h"

namespace tf {

namespace {
constexpr float kMinPitch = 0.8f;
constexpr float kMaxPitch = 1.2f;
}  // namespace

void SoundHandler::Describe(io::TypeBuilder<SoundHandler>& t) {
    t.Field("_win", &SoundHandler::_win);
    t.Field("_set", &SoundHandler::_set);
    t.Field("_lose", &SoundHandler::_lose);
    t.Field("_break", &SoundHandler::_break);
    t.Field("_pickUp", &SoundHandler::_pickUp);
    t.Field("_capturing", &SoundHandler::_capturing);
    t.Field("_background1", &SoundHandler::_background1);
    t.Field("_background2", &SoundHandler::_background2);
}

SoundHandler* SoundHandler::Instance() {
    auto* slot = engine::InstanceSlot<SoundHandler>::Existing();
    return slot ? slot->Get() : nullptr;
}

void SoundHandler::Awake() {
    auto& slot = Engine::Require().Get<engine::InstanceSlot<SoundHandler>>();
    if (SoundHandler* live = slot.Get(); live && live != this) {
        // The copy returns without touching the slot, so the surviving instance keeps its counter
        // and current track.
        Destroy(&GetObject());
        return;
    }
    slot.Set(this);
    // Only a root can be kept across loads; the service's object is the root of its tree.
    DontDestroyOnLoad(GetTransform().Root()->GetObject());
}

void SoundHandler::Start() { _currentBackground = _background1; }

void SoundHandler::PlayWinSound() {
    if (_win) _win->Play();
    IncreaseLevelCounter();
}

void SoundHandler::StopWinSound() {
    if (_win) _win->Stop();
}

// The track is handed over as an argument, so the routine resumes the source it paused even if the
// current one changes during the jingle.
void SoundHandler::PlayLoseSound() { StartRoutine(StartingLoseSound(_currentBackground)); }

void SoundHandler::PlayPickUpSound() {
    if (!_pickUp) return;
    RandomizePitch(*_pickUp);
    _pickUp->Play();
}

void SoundHandler::PlaySetSound() {
    if (!_set) return;
    RandomizePitch(*_set);
    _set->Play();
}

void SoundHandler::PlayBreakSound() {
    if (_break) _break->Play();
}

void SoundHandler::PlayCapturingSound() {
    if (!_capturing || _capturing->IsPlaying()) return;
    RandomizePitch(*_capturing);
    _capturing->Play();
}

void SoundHandler::TryChangeBackgroundMusic() {
    // The mask keeps the two lowest bits: counts 0, 4 and 8 go on to swap, while 1, 2, 3 and 5
    // return.
    if ((_levelCounter & 3) != 0) return;
    if (_background1 && _background1->IsPlaying()) {
        _background1->Stop();
        if (_background2) _background2->Play();
        _currentBackground = _background2;
    } else {
        if (_background2) _background2->Stop();
        if (_background1) _background1->Play();
        _currentBackground = _background1;
    }
}

void SoundHandler::IncreaseLevelCounter() { ++_levelCounter; }

void SoundHandler::RandomizePitch(engine::AudioSource& source) { source.SetPitch(Random::Range(kMinPitch, kMaxPitch)); }

Routine SoundHandler::StartingLoseSound(Ref<engine::AudioSource> background) {
    if (background) background->Pause();
    if (_lose) _lose->Play();
    // A lose source that is missing or destroyed also ends the wait, so the background does not
    // stay paused.
    co_await WaitUntil{[this] { return !_lose || !_lose->IsPlaying(); }};
    if (background) background->UnPause();
}

}  // namespace tf
