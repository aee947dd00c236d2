/*
 * Switches the listener between full volume and silence, and keeps the sprite in step. Start
 * applies the stored preference, clicks flip the state, and OnDisable writes it back; a click
 * alone does not touch the store.
 */
#include "feedback/sound_button.h"

#include "platform/audio/source.h"
#include "platform/services/prefs.h"

namespace tf {

namespace {
// Neither value is 0, so a stored choice can be told from a missing key.
constexpr int kSoundOff = 1;
constexpr int kSoundOn = 2;
}  // namespace

void SoundButton::Describe(io::TypeBuilder<SoundButton>& t) {
    t.Field("_image", &SoundButton::_image);
    t.Field("_soundOnSprite", &SoundButton::_soundOnSprite);
    t.Field("_soundOffSprite", &SoundButton::_soundOffSprite);
}

void SoundButton::Start() {
    // Only the off value mutes; any other number turns the sound on.
    if (engine::Prefs::GetInt(Sound, 0) == kSoundOff)
        DisableSound();
    else
        EnableSound();
    _stateRead = true;
}

void SoundButton::OnDisable() {
    if (!_stateRead) return;
    engine::Prefs::SetInt(Sound, GetSoundState());
}

void SoundButton::OnButtonClick() {
    if (_isSoundEnabled)
        DisableSound();
    else
        EnableSound();
}

void SoundButton::EnableSound() {
    engine::AudioListener::SetVolume(1.0f);
    _isSoundEnabled = true;
    ShowSprite(_soundOnSprite);
}

void SoundButton::DisableSound() {
    engine::AudioListener::SetVolume(0.0f);
    _isSoundEnabled = false;
    ShowSprite(_soundOffSprite);
}

int SoundButton::GetSoundState() const { return _isSoundEnabled ? kSoundOn : kSoundOff; }

void SoundButton::ShowSprite(const std::shared_ptr<engine::Sprite>& sprite) {
    if (_image) _image->SetSprite(sprite);
}

}  // namespace tf
