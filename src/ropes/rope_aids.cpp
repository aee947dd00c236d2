#include "ropes/rope_aids.h"

#include <glm/geometric.hpp>

#include "carrying/rope_handler.h"
#include "carrying/set_rope_trigger.h"
#include "platform/physics/collider.h"
#include "platform/rope/simulated_rope.h"
#include "player/player.h"
#include "ropes/rope.h"
#include "ropes/rope_pick_up_trigger.h"

namespace tf {

namespace {
constexpr float kAtHand = 0.00001f;  // an end this close to the hand counts as in it
// Written as the sequence's own pause after the taking starts; the hand-over wait follows it.
constexpr double kPlacingPause = 0.01;
}  // namespace

void RopeAttach::Describe(io::TypeBuilder<RopeAttach>& t) {
    t.Field("_ropeEnd", &RopeAttach::_ropeEnd);
    t.Field("_rope", &RopeAttach::_rope);
}

void RopeAttach::OnTriggerEnter(engine::Collider& other) {
    const Player* player = other.GetObject().GetComponent<Player>();
    RopeHandler* handler = player ? player->RopeHandler() : nullptr;
    if (!handler) return;
    // A cable that has been plugged in stays in its socket: handed over again, it would sit in the hand
    // and in the socket at once, still feeding the building it was taken from.
    if (_rope && _rope->IsConnected()) return;
    if (_ropeEnd)
        if (Transform* hand = handler->RopePoint()) _ropeEnd->SetParent(hand, true);
    handler->TakeRope(_rope.Get());
    StartRoutine(Attaching());
}

Routine RopeAttach::Attaching() {
    while (_ropeEnd) {
        const Vector3 local = _ropeEnd->LocalPosition();
        if (glm::length(local) < kAtHand) break;
        const float t = engine::Clamp01(Time::DeltaTime());
        _ropeEnd->SetLocalPosition(local * (1.0f - t));
        co_await NextFrame{};
    }
}

void PlaceRopeToSocket::Describe(io::TypeBuilder<PlaceRopeToSocket>& t) {
    t.Field("_ropePickUpTrigger", &PlaceRopeToSocket::_ropePickUpTrigger);
    t.Field("_ropeHandler", &PlaceRopeToSocket::_ropeHandler);
    t.Field("_setRopeTrigger", &PlaceRopeToSocket::_setRopeTrigger);
}

void PlaceRopeToSocket::Awake() {
    StartRoutine(Placing());
}

Routine PlaceRopeToSocket::Placing() {
    if (!_ropePickUpTrigger || !_ropeHandler) {
        Log::Warning("PlaceRopeToSocket on \"{}\": no {}, nothing placed", GetObject().Name(),
                     _ropePickUpTrigger ? "_ropeHandler" : "_ropePickUpTrigger");
        co_return;
    }
    _ropePickUpTrigger->SetCurrentRopeHandler(_ropeHandler.Get());
    _ropePickUpTrigger->TakeTutor(0.0f, *_ropeHandler);
    co_await WaitForSeconds{kPlacingPause};
    // The rope reaches the hand two frames after the taking starts at the earliest, later than the pause
    // at any usual frame rate; asking the set socket before would do nothing. Bounded, so that a taking
    // that never arrives does not keep the sequence waiting for ever.
    float waited = 0.0f;
    while (_ropeHandler && !_ropeHandler->CurrentRope() && waited < kMaxHandOverWait) {
        co_await NextFrame{};
        waited += Time::DeltaTime();
    }
    if (_setRopeTrigger && _ropeHandler) _setRopeTrigger->Attach(_ropeHandler.Get());
}

void LengthCounter::Describe(io::TypeBuilder<LengthCounter>&) {}

void LengthCounter::Awake() {
    _rope = GetComponent<engine::SimulatedRope>();
}

}  // namespace tf
