/*
 * Keeps the look of a building and its walls in step with who holds it and which ropes are plugged
 * in. Each component connects to a signal of its building in OnEnable, keeps the connection, and
 * drops it in OnDisable, so a change made while it is disabled is not replayed later. The colour
 * and burst effects listen to the holder the building shows, while the wall components listen to
 * the capturing system itself and so react to the real capture. Without a building, OnEnable
 * connects nothing and the component stays idle.
 */
#include "presentation/building_decorations.h"

#include "match/building.h"
#include "match/team.h"
#include "platform/motion/tween.h"

namespace tf {

// ---- BasciZoneColorChanger ----

void BasciZoneColorChanger::Describe(io::TypeBuilder<BasciZoneColorChanger>& t) {
    t.Field("_building", &BasciZoneColorChanger::_building);
    t.Field("_zone", &BasciZoneColorChanger::_zone);
    t.Field("_spriteRenderer", &BasciZoneColorChanger::_spriteRenderer);
    t.Field("_glowRenderer", &BasciZoneColorChanger::_glowRenderer);
}

void BasciZoneColorChanger::OnEnable() {
    if (_building)
        _teamChanged =
            _building->Shown().Changed.Connect<&BasciZoneColorChanger::ChangeColor>(this);
}
void BasciZoneColorChanger::OnDisable() { _teamChanged.Disconnect(); }

// The signal only reports changes, so the holder present at the start is painted here. With no
// shown team, the colours set in the scene stay.
void BasciZoneColorChanger::Start() {
    if (!_building) return;
    if (Team* team = _building->Shown().ShownTeam()) ChangeColor(*team);
}

void BasciZoneColorChanger::ChangeColor(Team& /*team*/) {
    if (!_building) return;
    // The colour as shown: the team object may have become another's copy since.
    const Color colour(_building->Shown().ShownColor());
    if (_zone) _zone->SetStartColor(colour);
    if (_spriteRenderer) _spriteRenderer->SetColor(colour);
    // The glow takes only red, green and blue from the holder; its alpha is 0.25 whatever alpha
    // the shown colour has.
    if (_glowRenderer) _glowRenderer->SetColor(Color(colour.r, colour.g, colour.b, kGlowAlpha));
}

// ---- ColorChanger ----

void ColorChanger::Describe(io::TypeBuilder<ColorChanger>& t) {
    t.Field("_building", &ColorChanger::_building);
    t.Field("_meshRenderer", &ColorChanger::_meshRenderer);
    t.Field("_maxValue", &ColorChanger::_maxValue);
}

// Two signals lead to the same repaint: a hit of outside energy, and a change of the shown holder,
// which can come without a hit.
void ColorChanger::OnEnable() {
    if (!_building) return;
    _pointsAdded = _building->CapturingSystem().PointsAdded.Connect<&ColorChanger::OnPointsAdded>(this);
    _shownChanged = _building->Shown().Changed.Connect<&ColorChanger::OnShownChanged>(this);
}

void ColorChanger::OnDisable() {
    _pointsAdded.Disconnect();
    _shownChanged.Disconnect();
}

void ColorChanger::Start() {
    if (_building) ChangeColor(Color(_building->Shown().ShownColor()));
}

// The hit's colour is the real holder's; while a change back waits out its hold, the mesh keeps the
// colour shown.
void ColorChanger::OnPointsAdded(Color /*color*/) {
    if (_building) ChangeColor(Color(_building->Shown().ShownColor()));
}

void ColorChanger::OnShownChanged(Team& /*team*/) {
    if (_building) ChangeColor(Color(_building->Shown().ShownColor()));
}

// Public, so other code can tint the mesh too, but while this component is enabled the next hit or
// change of holder paints over that tint.
void ColorChanger::ChangeColor(Color color) {
    if (_meshRenderer) _meshRenderer->GetMaterial()->SetColor(color);
}

// ---- EffectActivator ----

void EffectActivator::Describe(io::TypeBuilder<EffectActivator>& t) {
    t.Field("_building", &EffectActivator::_building);
    t.Field("_effect", &EffectActivator::_effect);
}

void EffectActivator::OnEnable() {
    if (_building)
        _teamChanged =
            _building->Shown().Changed.Connect<&EffectActivator::OnTeamChanged>(this);
}
void EffectActivator::OnDisable() { _teamChanged.Disconnect(); }

void EffectActivator::OnTeamChanged(Team& team) {
    if (!_effect) return;
    // The colour is set before Play because particles take their start colour when they are
    // emitted.
    _effect->SetStartColor(Color(team.Color()));
    _effect->Play();
}

// ---- BuildingShaker ----

void BuildingShaker::Describe(io::TypeBuilder<BuildingShaker>& t) {
    t.Field("_building", &BuildingShaker::_building);
    t.Field("_animator", &BuildingShaker::_animator);
}

void BuildingShaker::OnEnable() {
    if (_building)
        _settedRopesChanged =
            _building->SettedRopesChanged.Connect<&BuildingShaker::SetAnimationTrigger>(this);
}

void BuildingShaker::OnDisable() { _settedRopesChanged.Disconnect(); }

// Runs on every change of the rope list, not only at the first and last rope: going from two ropes
// to one raises StartShaking again, and only an empty list raises StopShaking.
void BuildingShaker::SetAnimationTrigger() {
    if (!_animator || !_building) return;
    // Every listed rope counts, connected or not.
    _animator->SetTrigger(_building->SettedRopes().empty() ? StopShaking : StartShaking);
}

// ---- WallMover ----

void WallMover::Describe(io::TypeBuilder<WallMover>& t) { t.Field("_building", &WallMover::_building); }

void WallMover::OnEnable() {
    // A wall is in the way of figures, so it follows the real change of hands, not the shown holder.
    if (_building)
        _teamChanged = _building->CapturingSystem().TeamChanged.Connect<&WallMover::OnTeamChanged>(this);
}
void WallMover::OnDisable() { _teamChanged.Disconnect(); }

// The new holder does not matter here: a capture by any team sinks the wall.
void WallMover::OnTeamChanged(Team& /*team*/) {
    engine::Tweens::MoveY(GetTransform(), kSunkHeight, kSinkSeconds, false);
}

// ---- DestroyWallTrigger ----

void DestroyWallTrigger::Describe(io::TypeBuilder<DestroyWallTrigger>& t) {
    t.Field("_building", &DestroyWallTrigger::_building);
    t.Field("_wall", &DestroyWallTrigger::_wall);
    t.Field("_particles", &DestroyWallTrigger::_particles);
}

void DestroyWallTrigger::OnEnable() {
    if (_building)
        _teamChanged =
            _building->CapturingSystem().TeamChanged.Connect<&DestroyWallTrigger::ActivateDestraction>(this);
}
void DestroyWallTrigger::OnDisable() { _teamChanged.Disconnect(); }

// A capture by any team other than First leaves both wall and particles untouched, so the wall can
// still be broken by a later capture.
void DestroyWallTrigger::ActivateDestraction(Team& team) {
    if (team.TeamId() != tf::TeamId::First) return;
    // A later capture finds the wall gone and only replays the particles.
    if (SceneObject* wall = _wall.Get()) Destroy(wall);
    for (const Ref<engine::ParticleEffect>& effect : _particles)
        if (effect) effect->Play();
}

}  // namespace tf
