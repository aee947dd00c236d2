/*
 * Small interface components that act by themselves once the scene runs: they fade pictures and
 * text, show an object for a span of time, pulse a button, or hide their object when the match
 * ends. Where both are used, Awake prepares the state and Start begins the timed part. References
 * are tested before use, so a widget with an unset one does nothing or logs it.
 */
#include "feedback/interface_widgets.h"

#include "match/winner_decider.h"
#include "platform/motion/tween.h"

namespace tf {

using engine::Tweens;

void TextDestroyer::Describe(io::TypeBuilder<TextDestroyer>& t) {
    t.Field("_delay", &TextDestroyer::_delay).Min(0.0);
    t.Field("_fadeDuration", &TextDestroyer::_fadeDuration).Min(0.0);
    t.Field("_background", &TextDestroyer::_background);
    t.Field("_text", &TextDestroyer::_text);
}

void TextDestroyer::Start() {
    // A wait of 0 would resume only in the next frame.
    if (_delay <= 0.0f)
        Fade();
    else
        StartRoutine(Destroying());
}

Routine TextDestroyer::Destroying() {
    co_await WaitForSeconds{_delay};
    Fade();
}

// Background and text are independent, so either may be unset. Both are only faded to 0, not
// removed or switched off here.
void TextDestroyer::Fade() {
    if (_background) Tweens::Fade(*_background, 0.0f, _fadeDuration);
    if (_text) Tweens::Fade(*_text, 0.0f, _fadeDuration);
}

void ShowBetween::Describe(io::TypeBuilder<ShowBetween>& t) {
    t.Field("_target", &ShowBetween::_target);
    t.Field("_from", &ShowBetween::_from).Min(0.0);
    t.Field("_until", &ShowBetween::_until).Min(0.0);
}

void ShowBetween::Awake() {
    if (!_target) {
        Log::Error("ShowBetween \"{}\": no _target to show", GetObject().Name());
        return;
    }
    if (_until < _from)
        Log::Error("ShowBetween \"{}\": _until {} comes before _from {}; the target shows from {} to {}",
                   GetObject().Name(), _until, _from, _from, _from);
    // Sets the state for time 0, before the routine starts: _from 0 with _until 5 shows the target
    // at once, while _from 2 hides it first.
    _target->SetActive(_from <= 0.0f && _until > 0.0f);
}

void ShowBetween::Start() {
    if (_target) StartRoutine(Showing());
}

// With _from 2 and _until 5 it waits 2 seconds, shows the target, waits 3 more and hides it. With
// _from 2 and _until 1 it skips the showing and the second wait. The target is tested after each
// wait because it may be destroyed meanwhile.
Routine ShowBetween::Showing() {
    if (_from > 0.0f) {
        co_await WaitForSeconds{_from};
        if (_target && _until > _from) _target->SetActive(true);
    }
    if (_until > _from) co_await WaitForSeconds{_until - _from};
    if (_target) _target->SetActive(false);
}

void ButtonAnimator::Describe(io::TypeBuilder<ButtonAnimator>& t) {
    t.Field("_image", &ButtonAnimator::_image);
    // A pulse of no length would loop without end inside one frame.
    t.Field("_duration", &ButtonAnimator::_duration).Positive();
    t.Field("_scaleModifier", &ButtonAnimator::_scaleModifier);
}

void ButtonAnimator::Awake() {
    engine::RectTransform* rect = _image ? _image->GetRectTransform() : nullptr;
    if (!rect) {
        Log::Warning("ButtonAnimator on \"{}\": its image has no RectTransform to pulse", GetObject().Name());
        return;
    }
    _startScale = rect->LocalScale();
    _currentScale = _startScale;
}

void ButtonAnimator::Start() {
    engine::RectTransform* rect = _image ? _image->GetRectTransform() : nullptr;
    if (!rect) return;
    // Loops without end. With a start scale of 1, a modifier of 1.2 and a duration of 0.5, the
    // picture grows to 1.2 and returns to 1 each second. Ending at the start scale lets Restart
    // repeat without a jump.
    Tweens::NewSequence()
        .SetLoops(-1, engine::LoopType::Restart)
        .SetEase(engine::Ease::Linear)
        .Append(Tweens::Scale(*rect, _currentScale * _scaleModifier, _duration))
        .Append(Tweens::Scale(*rect, _startScale, _duration));
}

void BlackScreen::Describe(io::TypeBuilder<BlackScreen>& t) {
    t.Field("_screen", &BlackScreen::_screen);
    t.Field("_duration", &BlackScreen::_duration).Min(0.0);
}

void BlackScreen::Start() {
    if (_screen) Tweens::Fade(*_screen, 0.0f, _duration);
}

void JoyStickCanvas::Disable() {
    GetObject().SetActive(false);
}

void ChargeView::Describe(io::TypeBuilder<ChargeView>& t) {
    t.Field("_image", &ChargeView::_image);
}

void HideOnGameEnded::Describe(io::TypeBuilder<HideOnGameEnded>& t) {
    t.Field("_decider", &HideOnGameEnded::_decider);
}

void HideOnGameEnded::OnEnable() {
    // Does nothing on the first enable if no decider was set in the scene; Start then finds one,
    // and later enables reconnect here.
    if (_decider) _gameEnded = _decider->GameEnded.Connect<&HideOnGameEnded::OnGameEnded>(this);
}

void HideOnGameEnded::OnDisable() { _gameEnded.Disconnect(); }

void HideOnGameEnded::Start() {
    // A decider already set was connected in OnEnable, and connecting again would subscribe twice.
    if (_decider) return;
    _decider = FindObjectOfType<WinnerDecider>();
    if (!_decider) {
        Log::Warning("HideOnGameEnded on \"{}\": the scene has no WinnerDecider", GetObject().Name());
        return;
    }
    _gameEnded = _decider->GameEnded.Connect<&HideOnGameEnded::OnGameEnded>(this);
}

void HideOnGameEnded::OnGameEnded() { GetObject().SetActive(false); }

}  // namespace tf
