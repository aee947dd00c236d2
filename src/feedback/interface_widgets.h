#pragma once
#include "platform/game_api.h"
#include "platform/ui/widgets.h"

namespace tf {

class WinnerDecider;

// A caption that fades away, backing and text together, a while after the level starts. The objects stay
// where they are; only their alpha falls to zero.
class TextDestroyer : public Component {
public:
    static void Describe(io::TypeBuilder<TextDestroyer>& t);

protected:
    // Before the first frame: with no delay the fade begins in this very frame.
    void Start() override;

private:
    Routine Destroying();
    void Fade();

    float _delay = 0.0f;         // seconds before the fade
    float _fadeDuration = 1.0f;  // seconds of the fade
    Ref<engine::Image> _background;
    Ref<engine::TextLabel> _text;
};

// A picture that pulses for as long as its scene runs: up to `_scaleModifier` times its scale and back,
// each half in `_duration` seconds.
class ButtonAnimator : public Component {
public:
    Vector3 StartScale() const { return _startScale; }

    static void Describe(io::TypeBuilder<ButtonAnimator>& t);

protected:
    // At creation: the scale the pulse grows from and returns to is the picture's own.
    void Awake() override;
    // Before the first frame: the pulse starts, and runs until the picture or the scene goes.
    void Start() override;

private:
    Ref<engine::Image> _image;
    float _duration = 0.5f;  // seconds per half pulse
    float _scaleModifier = 1.1f;
    Vector3 _currentScale{1.0f};
    Vector3 _startScale{1.0f};
};

// A full-screen cover that fades away when the scene starts.
class BlackScreen : public Component {
public:
    static void Describe(io::TypeBuilder<BlackScreen>& t);

protected:
    void Start() override;

private:
    Ref<engine::Image> _screen;
    float _duration = 1.0f;  // seconds
};

// Marks the canvas that holds the on-screen joystick, so the end of the match can take it away.
class JoyStickCanvas : public Component {
public:
    // Hides the canvas and with it the joystick's input; one-way within a scene.
    void Disable();
};

// Takes its object away when an end screen shows, so that captions, hints and in-game buttons never lie
// over "LEVEL COMPLETE" or "LEVEL FAILED". Listens to `_decider`, or, when that is not set (templates
// that cannot reach the level's interface), to the scene's one WinnerDecider found before the first frame.
class HideOnGameEnded : public Component {
public:
    static void Describe(io::TypeBuilder<HideOnGameEnded>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;
    // Before the first frame every object has awoken, so the scene's decider can be found.
    void Start() override;

private:
    void OnGameEnded();

    Ref<WinnerDecider> _decider;
    Connection _gameEnded;  // OnGameEnded on the decider's GameEnded while enabled
};

// Shows `_target` only from `_from` to `_until` seconds of game time after the level starts: a hint that
// points a new player at a level's new piece (a tutorial arrow over a saw, say) and then gets out of the
// way. The target is hidden at creation when its time has not come.
class ShowBetween : public Component {
public:
    static void Describe(io::TypeBuilder<ShowBetween>& t);

protected:
    void Awake() override;
    void Start() override;

private:
    Routine Showing();

    Ref<SceneObject> _target;
    float _from = 0.0f;    // seconds
    float _until = 10.0f;  // seconds; not before _from
};

// Holds a charge picture; no behaviour of its own.
class ChargeView : public Component {
public:
    engine::Image* Image() const { return _image.Get(); }
    static void Describe(io::TypeBuilder<ChargeView>& t);

private:
    Ref<engine::Image> _image;
};

}  // namespace tf
