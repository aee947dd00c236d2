#include "presentation/building_decorations.h"

#include "match/building.h"
#include "match/team.h"
#include "platform/motion/tween.h"

namespace tf {

namespace {
// Subscribes `Handler` of `self` to the TeamChanged of `building`'s capturing system and remembers the
// building, so that the same event is left later even if the setting changed.
template <auto Handler, class T>
void FollowTeam(T* self, const Ref<Building>& building, Ref<Building>& subscribed) {
    subscribed = building;
    if (subscribed) subscribed->CapturingSystem().TeamChanged.template Subscribe<Handler>(self);
}
template <auto Handler, class T>
void UnfollowTeam(T* self, Ref<Building>& subscribed) {
    if (subscribed) subscribed->CapturingSystem().TeamChanged.template Unsubscribe<Handler>(self);
    subscribed.Reset();
}
}  // namespace

// ---- BasciZoneColorChanger ----

void BasciZoneColorChanger::Describe(io::TypeBuilder<BasciZoneColorChanger>& t) {
    t.Field("_building", &BasciZoneColorChanger::_building);
    t.Field("_zone", &BasciZoneColorChanger::_zone);
    t.Field("_spriteRenderer", &BasciZoneColorChanger::_spriteRenderer);
    t.Field("_glowRenderer", &BasciZoneColorChanger::_glowRenderer);
}

void BasciZoneColorChanger::OnEnable() { FollowTeam<&BasciZoneColorChanger::ChangeColor>(this, _building, _subscribed); }
void BasciZoneColorChanger::OnDisable() { UnfollowTeam<&BasciZoneColorChanger::ChangeColor>(this, _subscribed); }

void BasciZoneColorChanger::Start() {
    if (!_building) return;
    if (Team* team = _building->CapturingSystem().CurrentTeam()) ChangeColor(*team);
}

void BasciZoneColorChanger::ChangeColor(Team& team) {
    const Color colour(team.Color());
    if (_zone) _zone->SetStartColor(colour);
    if (_spriteRenderer) _spriteRenderer->SetColor(colour);
    if (_glowRenderer) _glowRenderer->SetColor(Color(colour.r, colour.g, colour.b, kGlowAlpha));
}

// ---- ColorChanger ----

void ColorChanger::Describe(io::TypeBuilder<ColorChanger>& t) {
    t.Field("_building", &ColorChanger::_building);
    t.Field("_meshRenderer", &ColorChanger::_meshRenderer);
    t.Field("_maxValue", &ColorChanger::_maxValue);
}

void ColorChanger::OnEnable() {
    _subscribed = _building;
    if (_subscribed) _subscribed->CapturingSystem().PointsAdded.Subscribe<&ColorChanger::ChangeColor>(this);
}

void ColorChanger::OnDisable() {
    if (_subscribed) _subscribed->CapturingSystem().PointsAdded.Unsubscribe<&ColorChanger::ChangeColor>(this);
    _subscribed.Reset();
}

void ColorChanger::Start() {
    if (!_building) return;
    if (const Team* team = _building->CapturingSystem().CurrentTeam()) ChangeColor(Color(team->Color()));
}

void ColorChanger::ChangeColor(Color color) {
    if (_meshRenderer) _meshRenderer->GetMaterial()->SetColor(color);
}

// ---- EffectActivator ----

void EffectActivator::Describe(io::TypeBuilder<EffectActivator>& t) {
    t.Field("_building", &EffectActivator::_building);
    t.Field("_effect", &EffectActivator::_effect);
}

void EffectActivator::OnEnable() { FollowTeam<&EffectActivator::OnTeamChanged>(this, _building, _subscribed); }
void EffectActivator::OnDisable() { UnfollowTeam<&EffectActivator::OnTeamChanged>(this, _subscribed); }

void EffectActivator::OnTeamChanged(Team& team) {
    if (!_effect) return;
    _effect->SetStartColor(Color(team.Color()));
    _effect->Play();
}

// ---- BuildingShaker ----

void BuildingShaker::Describe(io::TypeBuilder<BuildingShaker>& t) {
    t.Field("_building", &BuildingShaker::_building);
    t.Field("_animator", &BuildingShaker::_animator);
}

void BuildingShaker::OnEnable() {
    _subscribed = _building;
    if (_subscribed) _subscribed->SettedRopesChanged.Subscribe<&BuildingShaker::SetAnimationTrigger>(this);
}

void BuildingShaker::OnDisable() {
    if (_subscribed) _subscribed->SettedRopesChanged.Unsubscribe<&BuildingShaker::SetAnimationTrigger>(this);
    _subscribed.Reset();
}

void BuildingShaker::SetAnimationTrigger() {
    if (!_animator || !_building) return;
    // Every listed rope counts, connected or not.
    _animator->SetTrigger(_building->SettedRopes().empty() ? StopShaking : StartShaking);
}

// ---- WallMover ----

void WallMover::Describe(io::TypeBuilder<WallMover>& t) { t.Field("_building", &WallMover::_building); }

void WallMover::OnEnable() { FollowTeam<&WallMover::OnTeamChanged>(this, _building, _subscribed); }
void WallMover::OnDisable() { UnfollowTeam<&WallMover::OnTeamChanged>(this, _subscribed); }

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
    FollowTeam<&DestroyWallTrigger::ActivateDestraction>(this, _building, _subscribed);
}
void DestroyWallTrigger::OnDisable() { UnfollowTeam<&DestroyWallTrigger::ActivateDestraction>(this, _subscribed); }

void DestroyWallTrigger::ActivateDestraction(Team& team) {
    if (team.TeamId() != tf::TeamId::First) return;
    // A later capture finds the wall gone and only replays the particles.
    if (SceneObject* wall = _wall.Get()) Destroy(wall);
    for (const Ref<engine::ParticleEffect>& effect : _particles)
        if (effect) effect->Play();
}

}  // namespace tf
