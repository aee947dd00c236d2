/*
 * Small independent components that give figures a name, blinking eyes and a point to follow. The
 * name labels are collected in Awake and filled in Start, drawing from a list that shrinks with
 * each label. Blinking runs as an endless routine started in Awake, while following is renewed
 * every frame.
 */
#include "bots/identity.h"

#include "platform/nav/nav_mesh_agent.h"

namespace tf {

void Nick::Describe(io::TypeBuilder<Nick>& t) {
    t.Field("_name", &Nick::_name);
}

NickNameDistributor::NickNameDistributor()
    : _names{"John", "Trooper", "Wolf", "Sparda", "Toxic", "Warrior", "Nagib", "Ganzi", "Noob"} {}

void NickNameDistributor::Awake() {
    for (Nick* n : FindObjectsOfType<Nick>()) _nicks.emplace_back(n);
}

void NickNameDistributor::Start() {
    for (const Ref<Nick>& nick : _nicks) {
        // More labels than names: the rest keep their scene text (a draw from nothing has no answer).
        if (_names.empty()) break;
        // The upper bound is exclusive: nine names give an index from 0 to 8.
        const int index = Random::Range(0, static_cast<int>(_names.size()));
        if (nick && nick->Name()) nick->Name()->SetText(_names[static_cast<std::size_t>(index)]);
        // Erased even if the label is gone, so such an entry still uses up a name. Removal is what
        // keeps names from repeating.
        _names.erase(_names.begin() + index);
    }
}

void EyeBlink::Describe(io::TypeBuilder<EyeBlink>& t) {
    t.Field("_skinnedMeshRenderer", &EyeBlink::_skinnedMeshRenderer);
    t.Field("_animationCurve", &EyeBlink::_animationCurve);
}

void EyeBlink::Awake() {
    StartRoutine(Blinking());
}

Routine EyeBlink::Blinking() {
    for (;;) {
        // The integer draw excludes 4, hence whole pauses of 1, 2 or 3 s.
        co_await WaitForSeconds{static_cast<float>(Random::Range(1, 4))};
        const float duration = Random::Range(0.25f, 0.5f);
        float elapsed = 0.0f;
        while (elapsed < duration) {
            // The curve is read over 0 to 1 whatever the duration: 0.125 s into a 0.5 s blink it
            // is read at 0.25, and a value of 0.8 there gives weight 80.
            if (_skinnedMeshRenderer)
                _skinnedMeshRenderer->SetBlendShapeWeight(0, _animationCurve.Evaluate(elapsed / duration) * 100.0f);
            elapsed += Time::DeltaTime();
            co_await NextFrame{};
        }
    }
}

void NavMeshMover::Describe(io::TypeBuilder<NavMeshMover>& t) {
    t.Field("_navMeshAgent", &NavMeshMover::_navMeshAgent);
    t.Field("_endPoint", &NavMeshMover::_endPoint);
}

void NavMeshMover::Awake() {
    if (_navMeshAgent) _navMeshAgent->SetStoppingDistance(kStoppingDistance);
}

void NavMeshMover::Update() {
    // Set again each frame because the end point may have moved.
    if (_navMeshAgent && _endPoint) _navMeshAgent->SetDestination(_endPoint->Position());
}

}  // namespace tf
