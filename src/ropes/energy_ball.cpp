#include "ropes/energy_ball.h"

#include <glm/glm.hpp>

#include "match/building.h"
#include "match/team.h"
#include "ropes/rope.h"

namespace tf {

// ---- Hadouken ----

void Hadouken::Describe(io::TypeBuilder<Hadouken>& t) { t.Field("_particleSystem", &Hadouken::_particleSystem); }

tf::TeamId Hadouken::TeamId() const { return _rope ? _rope->TeamId() : tf::TeamId::Netural; }

void Hadouken::Throw(Rope* rope, Building* buildingFrom) {
    _rope = rope;
    _buildingFrom = buildingFrom;
    if (!rope) return;
    if (_particleSystem && rope->Team()) _particleSystem->SetStartColor(Color(rope->Team()->Color()));
    StartRoutine(FlyingAlongRope());
    _ropeTorn.Connect<&Hadouken::Disable>(rope->Torned, this);
}

void Hadouken::OnDisable() {
    if (_rope) _ropeTorn.Drop(_rope->Torned);
}

void Hadouken::Disable(Rope& /*rope*/) {
    if (_rope) _ropeTorn.Drop(_rope->Torned);
    _isDisabled = true;
    Destroy(&GetObject());
}

Vector3 Hadouken::RunPoint(int index, int count) const {
    const engine::SimulatedRope* simulated = _rope ? _rope->SimulatedRope() : nullptr;
    return simulated ? simulated->ParticlePosition(count - index) : GetTransform().Position();
}

Routine Hadouken::FlyingAlongRope() {
    const engine::SimulatedRope* simulated = _rope ? _rope->SimulatedRope() : nullptr;
    const int count = simulated ? simulated->ActiveParticleCount() : 0;
    for (int i = count - 1; i >= 1; --i) {
        const Vector3 from = RunPoint(i + 1, count);
        const Vector3 to = RunPoint(i, count);
        // Frames longer than a segment show the ball at each segment's start, one particle per frame.
        float elapsed = 0.0f;
        while (elapsed < kSegmentSeconds && _rope && _rope->IsConnected()) {
            GetTransform().SetPosition(glm::mix(from, to, engine::Clamp01(elapsed / kSegmentSeconds)));
            elapsed += Time::DeltaTime();
            co_await NextFrame{};
        }
    }
    // A generator throws for the whole level: a ball that has come to rest goes once its effect is over
    // (a looping effect keeps it), so that balls do not pile up on the ropes.
    while (_particleSystem && _particleSystem->IsPlaying()) co_await NextFrame{};
    if (_particleSystem && !_particleSystem->Looping()) Destroy(&GetObject());
}

// ---- Ryu ----

void Ryu::Describe(io::TypeBuilder<Ryu>& t) { t.Field("_hadouken", &Ryu::_hadouken); }

void Ryu::LaunchHadouken(Rope* rope, Building* buildingFrom) {
    if (!rope || !rope->Team() || !_hadouken) return;
    // The template's own pose is the ball's world pose; the rope only carries it.
    Hadouken* ball = Instantiate(_hadouken);
    if (!ball) return;
    ball->GetTransform().SetParent(&rope->GetTransform(), true);
    ball->Throw(rope, buildingFrom);
}

// ---- HadoukenGenerator ----

void HadoukenGenerator::Describe(io::TypeBuilder<HadoukenGenerator>& t) {
    t.Field("_ryu", &HadoukenGenerator::_ryu);
    t.Field("_ropes", &HadoukenGenerator::_ropes);
}

void HadoukenGenerator::Awake() {
    for (std::size_t i = 0; i < _ropes.size(); ++i)
        if (_ropes[i] && !_ropes[i]->Team())
            Log::Warning("HadoukenGenerator \"{}\": _ropes[{}] (\"{}\") has no _team, so it carries no balls",
                         GetObject().Name(), i, _ropes[i]->GetObject().Name());
    StartRoutine(Throwing());
}

Routine HadoukenGenerator::Throwing() {
    for (;;) {
        // Ropes torn or cut since the start stay listed; they are skipped.
        for (const Ref<Rope>& rope : _ropes)
            if (rope && _ryu) _ryu->LaunchHadouken(rope.Get(), _building.Get());
        co_await WaitForSeconds{kPeriod};
    }
}

}  // namespace tf
