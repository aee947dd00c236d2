/*
 * Shows and hides the tutorial's arrows and caption in answer to game events, with no per-frame
 * work. In TutorialActivity a pickup at the main building runs SwitchToSet, a rope change at the
 * second building runs DisableSet, and a change of its team runs SwitchToPull, which redirects the
 * rope event to DisablePull to end the run. The stage is therefore held in which handler is
 * connected, not in a variable. TutoriaPullOutTrigger works apart from that chain and listens to
 * the player's rope handler instead.
 */
#include "feedback/tutorial.h"

#include "carrying/rope_handler.h"
#include "match/building.h"
#include "platform/motion/tween.h"
#include "player/player.h"

namespace tf {

// ---- TextAnimator ----

void TextAnimator::Describe(io::TypeBuilder<TextAnimator>& t) {
    t.Field("_duration", &TextAnimator::_duration).Positive();
}

void TextAnimator::DoRotation() {
    Transform& t = GetTransform();
    // The angles are targets rather than increments: the text swings to 4, -3 and 2 degrees and
    // ends at 0. With the default of 0.1 seconds per swing the whole wobble lasts 0.4 seconds.
    engine::Tweens::NewSequence()
        .Append(engine::Tweens::Rotate(t, Vector3(0.0f, 0.0f, 4.0f), _duration))
        .Append(engine::Tweens::Rotate(t, Vector3(0.0f, 0.0f, -3.0f), _duration))
        .Append(engine::Tweens::Rotate(t, Vector3(0.0f, 0.0f, 2.0f), _duration))
        .Append(engine::Tweens::Rotate(t, Vector3(0.0f, 0.0f, 0.0f), _duration));
}

// ---- TutorialActivity ----

void TutorialActivity::Describe(io::TypeBuilder<TutorialActivity>& t) {
    t.Field("_mainBuilding", &TutorialActivity::_mainBuilding);
    t.Field("_secondBuilding", &TutorialActivity::_secondBuilding);
    t.Field("_arrow1", &TutorialActivity::_arrow1);
    t.Field("_arrow2", &TutorialActivity::_arrow2);
    t.Field("_arrow3", &TutorialActivity::_arrow3);
    t.Field("_value", &TutorialActivity::_value);
    t.Field("_image", &TutorialActivity::_image);
    t.Field("_animator", &TutorialActivity::_animator);
}

void TutorialActivity::OnEnable() {
    // Set before anything is connected, because both subscriptions below and the later one in
    // SwitchToPull go through this reference.
    _pullBuilding = _secondBuilding;
    if (_mainBuilding)
        _mainPickUpedRopes =
            _mainBuilding->PickUpedRopesChanged.Connect<&TutorialActivity::SwitchToSet>(this);
    if (_pullBuilding) {
        _secondSettedRopes = _pullBuilding->SettedRopesChanged.Connect<&TutorialActivity::DisableSet>(this);
        _secondTeamChanged =
            _pullBuilding->CapturingSystem().TeamChanged.Connect<&TutorialActivity::SwitchToPull>(this);
    }
}

void TutorialActivity::OnDisable() {
    _mainPickUpedRopes.Disconnect();
    _secondTeamChanged.Disconnect();
    // Whichever stage it is in: a disabled tutorial must not hide the hints of a later enabling.
    _secondSettedRopes.Disconnect();
    _pullBuilding.Reset();
}

void TutorialActivity::Show(const Ref<Arrow>& arrow, bool shown) {
    if (arrow) arrow->GetObject().SetActive(shown);
}

void TutorialActivity::ShowCaption(bool shown) const {
    if (_value) _value->GetObject().SetActive(shown);
    if (_image) _image->GetObject().SetActive(shown);
}

void TutorialActivity::SwitchToSet() {
    // Also in the pull stage, for a second rope taken: the text changes, the caption stays as it is.
    if (_animator) _animator->DoRotation();
    if (_value) _value->SetText(std::string(SetCable));
    Show(_arrow1, false);
    Show(_arrow2, true);
}

void TutorialActivity::DisableSet() {
    Show(_arrow2, false);
    ShowCaption(false);
}

// The new team is not looked at, so a change to whichever side starts the pull stage.
void TutorialActivity::SwitchToPull(Team& /*team*/) {
    Show(_arrow3, true);
    if (_value) _value->SetText(std::string(PullOut));
    ShowCaption(true);
    if (_animator) _animator->DoRotation();
    if (_pullBuilding) {
        // The same event gets a new handler: from here on a rope change at the second building
        // ends the tutorial instead of clearing the first hint. A further team change only repeats
        // the exchange.
        _secondSettedRopes.Disconnect();
        _secondSettedRopes = _pullBuilding->SettedRopesChanged.Connect<&TutorialActivity::DisablePull>(this);
    }
}

void TutorialActivity::DisablePull() {
    Show(_arrow3, false);
    ShowCaption(false);
    SetEnabled(false);
}

// ---- TutoriaPullOutTrigger ----

void TutoriaPullOutTrigger::Describe(io::TypeBuilder<TutoriaPullOutTrigger>& t) {
    t.Field("_arrow", &TutoriaPullOutTrigger::_arrow);
    t.Field("_canvas", &TutoriaPullOutTrigger::_canvas);
    t.Field("_player", &TutoriaPullOutTrigger::_player);
}

void TutoriaPullOutTrigger::OnEnable() {
    // Without a player or its rope handler nothing is connected, and the hint stays as the scene
    // shows it.
    if (RopeHandler* carrier = _player ? _player->RopeHandler() : nullptr)
        _enemyRopeBreaked =
            carrier->EnemyRopeBreaked.Connect<&TutoriaPullOutTrigger::OnSettedRopesChanged>(this);
}

void TutoriaPullOutTrigger::OnDisable() { _enemyRopeBreaked.Disconnect(); }

// The component stays connected afterwards, so a later break just hides the same two objects
// again.
void TutoriaPullOutTrigger::OnSettedRopesChanged() {
    if (_arrow) _arrow->GetObject().SetActive(false);
    if (_canvas) _canvas->GetObject().SetActive(false);
}

}  // namespace tf
