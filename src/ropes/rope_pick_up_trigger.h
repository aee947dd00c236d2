#pragma once
#include "platform/game_api.h"

namespace tf::engine {
class Collider;
}

namespace tf {

class Building;
class Rope;
class RopeHandler;
class RopeSpawner;
class Team;
enum class TeamId : std::int32_t;

// A building's pick-up socket. A figure of the building's team that walks in empty-handed waits out the
// delay; then a rope is made for it and its plug flies into the figure's hand, where the rope is handed
// over and listed as picked at the building. Walking out early, or a change of the building's team,
// sends a plug still on its way back into the socket, where its rope is removed.
//
// One current carrier and one flying rope at a time: a newer taking takes them over, and the end of an
// earlier flight works with whatever they hold then.
class RopePickUpTrigger : public Component {
public:
    tf::Building* Building() const { return _building.Get(); }
    // Fewer ropes out than the building's maximum.
    bool IsThereFreeRope() const;
    tf::TeamId TeamId() const;

    // Starts a taking for `ropeHandler` if the take rule allows it.
    bool TryAttach(RopeHandler& ropeHandler);
    // Cancels the last stored taking and sends a flying plug back.
    void StopTaking();
    // Sends the plug that is on its way back into the socket; its rope is removed on arrival.
    void RopeFlyBack();
    void SetCurrentRopeHandler(RopeHandler* handler);
    // A taking without the take rule whose plug jumps into the hand. Not stored, so StopTaking cannot
    // cancel it, and the current carrier is left alone: set it first with SetCurrentRopeHandler, since
    // the hand-over goes to the current carrier.
    void TakeTutor(float delay, RopeHandler& handler);

    bool IsPickingUp() const { return _isPickingUp; }
    RopeHandler* CurrentRopeHandler() const { return _currentRopeHandler.Get(); }
    Rope* CachedRope() const { return _cachedRope.Get(); }
    float Delay() const { return _delay; }

    static void Describe(io::TypeBuilder<RopePickUpTrigger>& t);

protected:
    // Listens to the building's change of team while live.
    void OnEnable() override;
    void OnDisable() override;
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

private:
    void ResetTaking(Team& team);
    void OnRopeFlyEnd();
    // True when the collider's object carries a carrier that the take rule admits; `handler` gets it.
    bool CanTake(engine::Collider& other, RopeHandler*& handler) const;
    bool CanAttach(const RopeHandler& handler) const;
    bool CanGiveRope() const;
    Routine Taking(float delay, Ref<RopeHandler> handler, bool isTeleport);

    Ref<RopeSpawner> _ropeSpawner;
    Ref<tf::Building> _building;
    float _delay = 0.0f;  // seconds
    bool _isPickingUp = false;
    RoutineHandle _takingRoutine;
    Ref<RopeHandler> _currentRopeHandler;
    Ref<Rope> _cachedRope;
    Connection _teamChanged;  // ResetTaking on the building's TeamChanged, left even if the building is replaced
};

}  // namespace tf
