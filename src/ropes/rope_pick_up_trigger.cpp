/*
 * Runs a pick-up from touch to hand-over, with the delay in a coroutine and the arrival in a
 * callback. OnTriggerEnter, TryAttach and TakeTutor lead into Taking, which has the spawner make a
 * rope and sends its plug off; OnRopeFlyEnd then completes the transfer or turns the plug round.
 * _cachedRope holds the rope on its way and is emptied at hand-over or return, so a late cancel
 * finds nothing to send back.
 */
#include "ropes/rope_pick_up_trigger.h"

#include <utility>

#include "carrying/rope_handler.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "ropes/plug.h"
#include "ropes/rope.h"
#include "ropes/rope_spawner.h"

namespace tf {

void RopePickUpTrigger::Describe(io::TypeBuilder<RopePickUpTrigger>& t) {
    t.Field("_ropeSpawner", &RopePickUpTrigger::_ropeSpawner);
    t.Field("_building", &RopePickUpTrigger::_building);
    t.Field("_delay", &RopePickUpTrigger::_delay).Min(0.0);
}

// With a maximum of 3, two picked ropes leave one free and three leave none; without a building
// none is free.
bool RopePickUpTrigger::IsThereFreeRope() const {
    return _building && _building->PickUpedRopesCount() < _building->MaxPickUpedRopes();
}

tf::TeamId RopePickUpTrigger::TeamId() const {
    return _building ? _building->TeamId() : tf::TeamId::Netural;
}

bool RopePickUpTrigger::CanGiveRope() const {
    return _building && _building->CanGiveRope();
}

void RopePickUpTrigger::OnEnable() {
    if (!_building) return;
    _teamChanged = _building->CapturingSystem().TeamChanged.Connect<&RopePickUpTrigger::ResetTaking>(this);
}

void RopePickUpTrigger::OnDisable() { _teamChanged.Disconnect(); }

bool RopePickUpTrigger::CanAttach(const RopeHandler& handler) const {
    if (handler.HasRope()) return false;
    if (_isPickingUp) return false;
    const Team* team = handler.Team();
    if (!team || !_building || team->TeamId() != _building->TeamId()) return false;
    if (!IsThereFreeRope()) return false;
    return CanGiveRope();
}

// `handler` is written even when the answer is false: null without a carrier, otherwise the
// carrier that was refused.
bool RopePickUpTrigger::CanTake(engine::Collider& other, RopeHandler*& handler) const {
    handler = other.GetObject().GetComponent<RopeHandler>();
    return handler && CanAttach(*handler);
}

void RopePickUpTrigger::OnTriggerEnter(engine::Collider& other) {
    RopeHandler* handler = nullptr;
    if (!CanGiveRope() || !CanTake(other, handler)) return;
    _currentRopeHandler = handler;
    _takingRoutine = StartRoutine(Taking(_delay, handler, false));
}

void RopePickUpTrigger::OnTriggerExit(engine::Collider& other) {
    if (!CanGiveRope()) return;
    RopeHandler* handler = other.GetObject().GetComponent<RopeHandler>();
    if (!handler || _currentRopeHandler != handler || !_takingRoutine) return;
    StopTaking();
    _currentRopeHandler.Reset();
}

bool RopePickUpTrigger::TryAttach(RopeHandler& ropeHandler) {
    if (!CanAttach(ropeHandler)) return false;
    _currentRopeHandler = &ropeHandler;
    _takingRoutine = StartRoutine(Taking(_delay, &ropeHandler, false));
    return true;
}

void RopePickUpTrigger::SetCurrentRopeHandler(RopeHandler* handler) {
    _currentRopeHandler = handler;
}

void RopePickUpTrigger::TakeTutor(float delay, RopeHandler& handler) {
    StartRoutine(Taking(delay, &handler, true));
}

Routine RopePickUpTrigger::Taking(float delay, Ref<RopeHandler> handler, bool isTeleport) {
    // Raised before the wait, so CanAttach turns carriers away during the delay.
    _isPickingUp = true;
    co_await WaitForSeconds{delay};
    // The carrier may have vanished or got another rope during the delay, so both are tested
    // again.
    if (handler && !handler->HasRope()) {
        handler->SetTrigger(this);
        Rope* rope = _ropeSpawner ? _ropeSpawner->Spawn(*handler) : nullptr;
        // Stored before FlyTo: a jump can arrive inside that call, and OnRopeFlyEnd may need the
        // rope to send it back.
        _cachedRope = rope;
        if (rope && rope->Plug()) {
            // The socket may be gone before the plug arrives; its rope then simply stays where it is.
            Ref<RopePickUpTrigger> self(this);
            rope->Plug()->FlyTo(
                handler->RopePoint(),
                [self] {
                    if (self) self->OnRopeFlyEnd();
                },
                isTeleport);
        }
    }
    _isPickingUp = false;
}

void RopePickUpTrigger::OnRopeFlyEnd() {
    RopeHandler* handler = _currentRopeHandler.Get();
    // Nobody left to hand the rope to: it goes back like one whose carrier walked off.
    if (!handler || handler->HasRope()) {
        RopeFlyBack();
        return;
    }
    // AttachRope comes first, since CurrentRope is read afterwards to list the rope just handed
    // over.
    if (_ropeSpawner) _ropeSpawner->AttachRope();
    if (_building) _building->AddPickedRope(handler->CurrentRope());
    _cachedRope.Reset();
}

void RopePickUpTrigger::StopTaking() {
    if (!_takingRoutine) return;
    // The handle stays: like the field it mirrors, it is not cleared by stopping.
    StopRoutine(std::as_const(_takingRoutine));
    // A stopped routine does not reach its own last line; left set, the flag would make CanAttach
    // refuse everyone.
    _isPickingUp = false;
    RopeFlyBack();
}

void RopePickUpTrigger::RopeFlyBack() {
    // Emptied before the flight starts, so a second call cannot send the same rope again; the
    // callback keeps its own reference.
    Ref<Rope> rope = std::exchange(_cachedRope, Ref<Rope>());
    if (!rope) return;
    if (Plug* plug = rope->Plug()) {
        plug->FlyTo(
            &GetTransform(),
            [rope] {
                if (rope) rope->Disable();
            },
            false);
    } else {
        rope->Disable();
    }
}

void RopePickUpTrigger::ResetTaking(Team&) {
    if (!CanGiveRope()) return;
    StopTaking();
    const auto* sphere = GetComponent<engine::SphereCollider>();
    if (!sphere) return;  // the volume searched is the socket's sphere
    // A collider radius of 0.5 at a local y scale of 4 searches 2 units around the socket.
    const float radius = sphere->Radius() * GetTransform().LocalScale().y;
    // A carrier already standing inside causes no new enter event, so it is looked up here; the
    // search ends at the first one, even if the take rule refuses it.
    for (engine::Collider* collider : engine::Physics::OverlapSphere(GetTransform().Position(), radius)) {
        if (RopeHandler* handler = collider->GetObject().GetComponent<RopeHandler>()) {
            TryAttach(*handler);
            break;
        }
    }
}

}  // namespace tf
