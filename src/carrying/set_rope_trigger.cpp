/*
 * Runs one socket, moving a rope between the carrier's hand, the socket and the building through
 * timed routines. A carrier entering with another building's rope passes through Attach and
 * Attaching to ForceAttach; the player entering a full socket empty-handed passes through TakeRope
 * and TakingRope to DeleteCurrentRope. Leaving the trigger calls UntakeRope, which stops the
 * newest routine of each kind. The paths share _currentRope, which alone decides whether the
 * socket is free.
 */
#include "carrying/set_rope_trigger.h"

#include <utility>

#include "carrying/rope_handler.h"
#include "carrying/set_rop_handler.h"
#include "match/building.h"
#include "match/team.h"
#include "player/player.h"
#include "player/player_animator.h"
#include "player/player_mover.h"
#include "ropes/plug.h"
#include "ropes/rope.h"
#include "ropes/rope_pick_up_trigger.h"

namespace tf {

void SetRopeTrigger::Describe(io::TypeBuilder<SetRopeTrigger>& t) {
    t.Field("_connectPoint", &SetRopeTrigger::_connectPoint);
    t.Field("_building", &SetRopeTrigger::_building);
    t.Field("_delay", &SetRopeTrigger::_delay).Min(0.0);
    t.Field("_refrenceObject", &SetRopeTrigger::_refrenceObject);
    t.Field("_ropePickUpTrigger", &SetRopeTrigger::_ropePickUpTrigger);
}

tf::TeamId SetRopeTrigger::TeamId() const {
    return _building ? _building->TeamId() : tf::TeamId::Netural;
}

void SetRopeTrigger::Init(SetRopHandler* setRopHandler) {
    _setRopHandler = setRopHandler;
}

bool SetRopeTrigger::CanAttach(engine::Collider& other, RopeHandler*& handler) const {
    handler = other.GetComponent<RopeHandler>();
    if (!handler || !handler->HasRope() || !IsFree()) return false;
    Rope* rope = handler->CurrentRope();
    return rope && rope->Building() != _building.Get();
}

void SetRopeTrigger::OnTriggerEnter(engine::Collider& other) {
    RopeHandler* handler = nullptr;
    // CanAttach fills in handler even when it answers false. The pull-out test below relies on
    // this, because a player with empty hands is always refused here.
    if (CanAttach(other, handler)) Attach(handler);

    if (handler && !IsAttaching && !handler->IsBot() && !IsFree() && !handler->HasRope() && handler->Team() &&
        handler->Team()->TeamId() == TeamId::First) {
        if (SetRopHandler* group = _setRopHandler.Get()) {
            group->Pick(this);
            group->UnTakeExcept(this, handler);
            TakeRope(handler);
        } else if (!_missingCoordinatorLogged) {
            _missingCoordinatorLogged = true;
            Log::Warning(
                "SetRopeTrigger on \"{}\": no SetRopHandler lists this socket, so its rope cannot be "
                "pulled out",
                GetObject().Name());
        }
    }

    Player* player = other.GetComponent<Player>();
    if (!player) return;
    RopeHandler* carrier = player->RopeHandler();
    if (Rope* rope = _currentRope.Get(); rope && rope->TeamId() != TeamId::First) {
        if (carrier) carrier->BreakeEnemyRope(rope, this);
        return;
    }
    // The attach delay started above has not finished, so the socket is still free and both
    // routines run side by side. With a _delay of 0.5 the rope is plugged in halfway through the
    // one-second hold.
    if (carrier && carrier->HasRope() && carrier->CurrentRope() &&
        carrier->CurrentRope()->Building() != _building.Get() && IsFree())
        StartRoutine(StartingJumpingDown(player));
}

void SetRopeTrigger::OnTriggerExit(engine::Collider& other) {
    if (RopeHandler* handler = other.GetComponent<RopeHandler>()) UntakeRope(handler);
}

void SetRopeTrigger::Attach(RopeHandler* handler) {
    if (handler && handler->CurrentRope() && IsFree())
        _attachingRoutine = StartRoutine(Attaching(_delay, handler));
}

Routine SetRopeTrigger::Attaching(float delay, Ref<RopeHandler> handler) {
    IsAttaching = true;
    Attached.Invoke();
    co_await WaitForSeconds{delay};
    // Tested again after the wait: meanwhile the carrier may have vanished or lost its rope, or
    // another carrier may have filled the socket.
    if (handler && handler->CurrentRope() && IsFree()) ForceAttach(handler.Get());
    IsAttaching = false;
}

void SetRopeTrigger::ForceAttach(RopeHandler* handler) {
    Rope* rope = handler ? handler->CurrentRope() : nullptr;
    if (!rope || rope->Building() == _building.Get()) return;
    // The socket records the rope and listens for its tear before PlaceRope empties the hand, so
    // the rope is never without a holder.
    _currentRope = rope;
    _ropeTorn.Connect<&SetRopeTrigger::DeleteRope>(rope->Torned, this);
    _team = handler->Team();
    if (_building) _building->AddSetedRope(rope);
    // The reference object's local rotation is what the plug gets as its world rotation.
    handler->PlaceRope(_connectPoint.Get(),
                       _refrenceObject ? _refrenceObject->LocalRotation() : engine::IdentityRotation());
    IsAttaching = false;
}

void SetRopeTrigger::TakeRope(RopeHandler* handler) {
    if (IsFree()) return;
    _takingRoutine = StartRoutine(TakingRope(handler));
    if (Plug* plug = _currentRope->Plug()) plug->Raise();
    if (_ropePickUpTrigger) _ropePickUpTrigger->StopTaking();
}

Routine SetRopeTrigger::TakingRope(Ref<RopeHandler> handler) {
    co_await WaitForSeconds{kTakingTime};
    // An attach delay still running could find the carrier holding the pulled-out rope at a free
    // socket, and plug a rope of another building straight back in.
    StopRoutine(std::as_const(_attachingRoutine));
    // The carrier may refuse the rope right after a snatch; the rope leaves the socket regardless.
    if (handler) handler->TakeRope(_currentRope.Get());
    // Must follow the hand-over, because it clears the _currentRope that TakeRope is given.
    DeleteCurrentRope();
}

void SetRopeTrigger::DeleteRope(Rope&) {
    DeleteCurrentRope();
}

void SetRopeTrigger::DeleteCurrentRope() {
    Rope* rope = _currentRope.Get();
    if (!rope) return;
    // The listener goes first, so nothing done to the rope below can call back into this method
    // through Torned. IsFree stays false until the final reset; a second call finds no rope and
    // returns.
    _ropeTorn.Drop(rope->Torned);
    rope->Disconnect(false);
    if (_building) _building->OnRopeRemoved(*rope);
    _currentRope.Reset();
}

void SetRopeTrigger::UntakeRope(RopeHandler* handler) {
    IsAttaching = false;
    StopRoutine(std::as_const(_takingRoutine));
    // After a completed pull-out the socket holds no rope, so the plug now in the carrier's hand
    // is left alone.
    if (Rope* rope = _currentRope.Get())
        if (Plug* plug = rope->Plug()) plug->Set();
    StopRoutine(std::as_const(_attachingRoutine));
    if (_ropePickUpTrigger && handler) _ropePickUpTrigger->TryAttach(*handler);
}

Routine SetRopeTrigger::StartingJumpingDown(Ref<Player> player) {
    if (PlayerMover* mover = player->Mover()) mover->Disable();
    if (PlayerAnimator* animator = player->Animator()) animator->StartJumpingDown();
    co_await WaitForSeconds{kJumpDownTime};
    if (player)
        if (PlayerMover* mover = player->Mover()) mover->Enable();
}

}  // namespace tf
