#include "ropes/rope.h"

#include <cmath>

#include "match/capturing_system.h"
#include "match/team.h"
#include "platform/physics/collider.h"
#include "platform/render/material.h"
#include "ropes/saw.h"

namespace tf {

namespace {
constexpr double kStepSeconds = 0.5;      // between two points while the target is below its maximum
constexpr double kFullStepSeconds = 0.25; // while the target stands at its maximum
constexpr double kLooseDelay = 0.5;       // from the start of the disappearing sequence to the fall
constexpr double kFallSeconds = 2.0;      // hanging loose before it sinks
// The length constraints aim at the present length over this, so a rope always pulls itself taut.
constexpr float kStretchDivisor = 1.2f;
}  // namespace

Rope::Rope() : _movingDownSpeed(0.5f), _movingDownTime(2.0f) {}

void Rope::Describe(io::TypeBuilder<Rope>& t) {
    t.Field("_simulatedRope", &Rope::_simulatedRope);
    t.Field("_startPoint", &Rope::_startPoint);
    t.Field("_meshRenderer", &Rope::_meshRenderer);
    t.Field("_endAttachment", &Rope::_endAttachment);
    t.Field("_startAttachment", &Rope::_startAttachment);
    t.Field("_plug", &Rope::_plug);
    // For ropes that a level holds from its start; the spawner sets the team of the ropes it makes.
    t.Field("_team", &Rope::_team);
}

tf::TeamId Rope::TeamId() const { return _team ? _team->TeamId() : tf::TeamId::Netural; }

void Rope::OnEnable() {
    if (_simulatedRope) _tearConnection = _simulatedRope->Torn.Connect<&Rope::Disappear>(this);
    _contactConnection =
        Engine::Require().Get<engine::RopeSolver>().ContactReport.Connect<&Rope::DetectCollision>(this);
}

// A connection outlives its event harmlessly: a solver already gone is simply not told.
void Rope::OnDisable() {
    _tearConnection.Disconnect();
    _contactConnection.Disconnect();
}

void Rope::Update() {
    if (!_simulatedRope) return;
    const float rest = _simulatedRope->RestLength();
    // One division: at exactly 1.2 times the rest length this gives exactly 1.
    const float scale = _simulatedRope->CurrentLength() / (rest * kStretchDivisor);
    // A rope outside the solver has no length to aim at; the platform would refuse the value anyway.
    if (std::isfinite(scale) && scale > 0.0f) _simulatedRope->SetStretchingScale(scale);
}

void Rope::Connect(CapturingSystem& capturingSystem) {
    _isConnected = true;
    const std::uint32_t connection = ++_connection;
    StartRoutine(GivingEnergy(Ref<CapturingSystem>(&capturingSystem), connection));
    StartRoutine(MovingTexture(connection));
    if (_onRopeConnected) _onRopeConnected();
}

void Rope::Disconnect(bool destroyRope) {
    _isConnected = false;
    _contactConnection.Disconnect();
    if (destroyRope) StartRoutine(Disappearing());
}

void Rope::Disable() {
    if (_simulatedRope) _simulatedRope->StopAllRoutines();
    GetObject().SetActive(false);
    Destroy(&GetObject());
}

void Rope::Fall() { StartRoutine(Disappearing()); }

Routine Rope::GivingEnergy(Ref<CapturingSystem> capturingSystem, std::uint32_t connection) {
    while (capturingSystem && StillConnected(connection)) {
        capturingSystem->ApplyEnergy(_multiplier, _team.Get());
        co_await WaitForSeconds{capturingSystem->TotalPoints() < capturingSystem->MaxPoints() ? kStepSeconds
                                                                                              : kFullStepSeconds};
    }
}

Routine Rope::MovingTexture(std::uint32_t connection) {
    float counter = 0.0f;
    while (StillConnected(connection)) {
        counter += Time::DeltaTime();
        if (_meshRenderer)
            _meshRenderer->GetMaterial()->SetTextureOffset(engine::Material::kMainTexture, Vector2{0.0f, counter});
        co_await NextFrame{};
    }
}

void Rope::Disappear(engine::SimulatedRope&, const engine::RopeTearInfo&) {
    // Our one subscription is to the rope that tore (made at the last enable): its connection goes.
    _tearConnection.Disconnect();
    Torned.Invoke(*this);
    _isTorn = true;
    if (_plug) _plug->DESTRUCTION();
    StartRoutine(Disappearing());
}

Routine Rope::Disappearing() {
    _isDisappearing = true;
    co_await WaitForSeconds{kLooseDelay};
    if (_endAttachment) _endAttachment->SetEnabled(false);
    if (_startAttachment) _startAttachment->SetEnabled(false);
    if (_plug) _plug->DESTRUCTION();
    co_await WaitForSeconds{kFallSeconds};
    GetTransform().SetParent(nullptr, true);
    float elapsed = 0.0f;
    while (elapsed <= _movingDownTime) {
        const float dt = Time::DeltaTime();
        elapsed += dt;
        GetTransform().Translate(-GetTransform().Up() * (_movingDownSpeed * dt));
        co_await NextFrame{};
    }
    Disable();
}

void Rope::DetectCollision(engine::RopeSolver& solver, const std::vector<engine::RopeContact>& contacts) {
    // Only a saw cuts, and contacts come from live colliders: with no saw on an active object, none of
    // them needs a look. Contacts arrive grouped by collider, so each one's saw is asked once per run.
    if (FindObjectsOfType<Saw>().empty()) return;
    auto& colliders = Engine::Require().Get<engine::ColliderRegistry>();
    int lastCollider = -1;
    bool lastIsSaw = false;
    for (const engine::RopeContact& contact : contacts) {
        if (contact.collider != lastCollider) {
            lastCollider = contact.collider;
            engine::Collider* collider = colliders.Get(contact.collider);
            lastIsSaw = collider && collider->GetObject().GetComponent<Saw>();
        }
        if (!lastIsSaw) continue;
        engine::SimulatedRope* touched = solver.RopeOfParticle(solver.SimplexParticle(contact.simplex));
        if (!touched) continue;
        if (Rope* rope = touched->GetObject().GetComponent<Rope>()) rope->Disconnect(true);
    }
}

}  // namespace tf
