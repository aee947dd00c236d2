#pragma once
#include <memory>
#include <string_view>

#include "platform/game_api.h"
#include "platform/render/assets.h"
#include "platform/render/texture.h"
#include "platform/ui/widgets.h"

namespace tf {

// The interface switch that mutes the whole game through the listener's volume and keeps the choice
// in the preference store between scenes.
class SoundButton : public Component {
public:
    // Stored value: 2 sound on, 1 sound off; a missing key reads 0, which counts as on.
    static constexpr std::string_view Sound = "Sound";

    void OnButtonClick();
    bool IsSoundEnabled() const { return _isSoundEnabled; }

    static void Describe(io::TypeBuilder<SoundButton>& t);

protected:
    // Before the first frame: applies the stored choice.
    void Start() override;
    // Each time it stops being live, the scene's end included: writes the choice back.
    void OnDisable() override;

private:
    void EnableSound();
    void DisableSound();
    int GetSoundState() const;
    void ShowSprite(const std::shared_ptr<engine::Sprite>& sprite);

    Ref<engine::Image> _image;
    std::shared_ptr<engine::Sprite> _soundOnSprite;
    std::shared_ptr<engine::Sprite> _soundOffSprite;
    bool _isSoundEnabled = true;
    // The choice is written back only once it has been read: a button switched off before its first
    // frame must not overwrite the stored choice with the constructed default.
    bool _stateRead = false;
};

}  // namespace tf
