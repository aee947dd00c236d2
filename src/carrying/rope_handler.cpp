#include "carrying/rope_handler.h"

#include "carrying/set_rope_trigger.h"
#include "feedback/sound_handler.h"
#include "match/team.h"
#include "player/player.h"
#include "ropes/plug.h"
#include "ropes/rope.h"
#include "ropes/rope_pick_up_trigger.h"

namespace tf {

void RopeHandler::Describe(io::TypeBuilder<RopeHandler>& t) {
    t.Field("_team", &RopeHandler::_team);
    t.Field("_ropePoint", &RopeHandler::_ropePoint);
    t.Field("_disableTearing", &RopeHandler::_disableTearing);
}

void RopeHandler::Awake() {
    // A figure without a team is no human player.
    _isBot = !_team || _team->TeamId() != TeamId::First;
}

void RopeHandler::Update() {
    if (justBroke) Invoke(&RopeHandler::RemoveBoke, kBreakBlockTime);
    // A carried rope that is gone (it fell when its building changed hands) leaves nothing in the hand:
    // still "holding" it, the figure could never take a rope again and the match could never end.
    if (_hasRope && !_currentRope) DropRope();
}

void RopeHandler::SetTrigger(RopePickUpTrigger* pickUpTrigger) {
    _pickUpTrigger = pickUpTrigger;
}

bool RopeHandler::IsPlayer() const {
    return GetComponent<Player>() != nullptr;
}

void RopeHandler::PutIntoHand(Rope& rope) {
    // Parented first, so that the zero position set below is relative to the hand. Neither
    // _currentRope nor _hasRope is touched here, which lets an enemy plug be shown in an empty
    // hand.
    if (Plug* plug = rope.Plug()) plug->GetTransform().SetParent(_ropePoint.Get(), true);
    if (Transform* start = rope.StartPoint()) start->SetLocalPosition(Vector3(0.0f));
    if (Plug* plug = rope.Plug()) {
        plug->GetTransform().SetLocalPosition(Vector3(0.0f));
        plug->SetHandRotation();
    }
}

void RopeHandler::TakeRope(Rope* rope) {
    // A rope on its way out of play would leave the hand full of nothing once it is gone (two snatches in a
    // row outlast the refusal after the first and hand over the second, disappearing, rope).
    if (!rope || justBroke || rope->IsDisappearing()) return;
    _currentRope = rope;
    if (engine::SimulatedRope* simulated = rope->SimulatedRope())
        _ropeTorn.Connect<&RopeHandler::BreakRope>(simulated->Torn, this);
    _hasRope = true;
    PutIntoHand(*rope);
    RopeTaken.Invoke();
    if (IsPlayer())
        if (SoundHandler* sound = SoundHandler::Instance()) sound->PlayPickUpSound();
}

void RopeHandler::PlaceRope(Transform* setPoint, Quaternion refernceObjectRotation) {
    Rope* rope = _currentRope.Get();
    if (!rope) return;
    Plug* plug = rope->Plug();
    if (plug) {
        plug->GetTransform().SetRotation(refernceObjectRotation);
        plug->SetSocketRotatation();
    }
    engine::SimulatedRope* simulated = rope->SimulatedRope();
    if (simulated) _ropeTorn.Drop(simulated->Torn);
    if (plug) {
        Transform& t = plug->GetTransform();
        // Scaled up in the hand first: the socket keeps the world size this gives.
        t.SetLocalScale(Vector3(2.0f));
        if (setPoint) {
            t.SetParent(setPoint, true);
            t.SetLocalPosition(Vector3(0.0f));
        }
    }
    if (simulated) simulated->SetTearingEnabled(false);
    _currentRope.Reset();
    _hasRope = false;
    if (IsPlayer())
        if (SoundHandler* sound = SoundHandler::Instance()) sound->PlaySetSound();
}

void RopeHandler::BreakRope(engine::SimulatedRope&, const engine::RopeTearInfo&) {
    _hasRope = false;
    RopeBreaked.Invoke();
    if (Rope* rope = _currentRope.Get())
        if (engine::SimulatedRope* simulated = rope->SimulatedRope())
            _ropeTorn.Drop(simulated->Torn);
    _currentRope.Reset();
}

void RopeHandler::DropRope() {
    if (!_hasRope) return;
    if (Rope* rope = _currentRope.Get())
        if (engine::SimulatedRope* simulated = rope->SimulatedRope())
            _ropeTorn.Drop(simulated->Torn);
    _currentRope.Reset();
    _hasRope = false;
    RopeBreaked.Invoke();
}

void RopeHandler::BreakeEnemyRope(Rope* rope, SetRopeTrigger* setRopeTrigger) {
    if (!_hasRope) {
        // The enemy plug only sits in the hand: the carrier does not hold that rope.
        if (rope) PutIntoHand(*rope);
        justBroke = true;
    }
    // Runs for a full hand as well; only the empty one shows the enemy plug and blocks taking.
    StartRoutine(DelayBeforeBreaking(rope, setRopeTrigger));
}

// The references are held by value because the routine outlives the call, and each is tested again
// after the wait.
Routine RopeHandler::DelayBeforeBreaking(Ref<Rope> rope, Ref<SetRopeTrigger> setRopeTrigger) {
    EnemyRopeBreaked.Invoke();
    co_await WaitForSeconds{kBreakDelay};
    if (rope) rope->Disconnect(true);
    // Read after the wait, so what counts is the rope carried at that time. A rope from building A
    // is attached to a socket of building B, but a rope from B itself is not.
    Rope* own = _currentRope.Get();
    if (own && setRopeTrigger && own->Building() != setRopeTrigger->Building())
        setRopeTrigger->ForceAttach(this);
}

Routine RopeHandler::Delay(Ref<Rope> rope) {
    if (rope && rope->SimulatedRope()) rope->SimulatedRope()->SetTearingEnabled(false);
    co_await WaitForSeconds{kTearingPause};
    // _disableTearing makes the pause permanent: tearing goes off above and is not switched on
    // again.
    if (!_disableTearing && rope && rope->SimulatedRope()) rope->SimulatedRope()->SetTearingEnabled(true);
}

}  // namespace tf
