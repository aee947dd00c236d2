#pragma once
#include "platform/game_api.h"
#include "platform/physics/collider.h"

namespace tf {

class Building;
class Player;
class Rope;
class RopeHandler;
class RopePickUpTrigger;
class SetRopHandler;
class Team;
enum class TeamId : std::int32_t;

// One socket of a building. A carrier that stays in it for the attach delay with a rope of another
// building plugs that rope in; the human player can also pull an own rope back out, snatch an enemy
// rope, and lands with a short jump when arriving with a rope.
class SetRopeTrigger : public Component {
public:
    // How long the player must stay for a pull-out.
    static constexpr float kTakingTime = 0.6f;
    // How long the player's mover is held for the jump-down.
    static constexpr float kJumpDownTime = 1.0f;

    // A socket whose rope has been destroyed is free without any call.
    bool IsFree() const { return !_currentRope; }
    // Follows the building's current owner; a socket without a building counts as neutral.
    tf::TeamId TeamId() const;
    tf::Building* Building() const { return _building.Get(); }
    Rope* CurrentRope() const { return _currentRope.Get(); }
    // The carrier's team when the present rope was plugged in.
    tf::Team* Team() const { return _team.Get(); }
    bool IsTryingToPlaceTwice() const { return _numberOfPlacements < _maxNumberOfPlacements; }
    SetRopHandler* Coordinator() const { return _setRopHandler.Get(); }

    void Init(SetRopHandler* setRopHandler);
    // Starts the attach delay for a carrier with a rope at a free socket. A running delay is left
    // alone; only the newest can be cancelled.
    void Attach(RopeHandler* handler);
    // Plugs the carrier's rope in at once unless it comes from this building. Does not test that the
    // socket is free: a rope already here is replaced without leaving the building.
    void ForceAttach(RopeHandler* handler);
    // Starts pulling the present rope out for `handler`.
    void TakeRope(RopeHandler* handler);
    // Cancels the newest pull-out and attach delay and offers the carrier the pick-up socket.
    void UntakeRope(RopeHandler* handler);
    // True when `other` carries a carrier with a rope of another building and the socket is free;
    // `handler` receives the carrier found on `other`, or null.
    bool CanAttach(engine::Collider& other, RopeHandler*& handler) const;

    // True while an attach delay runs; the socket group sets and clears it too.
    bool IsAttaching = false;

    // Raised when an attach delay starts.
    Event<SetRopeTrigger> Attached;

    static void Describe(io::TypeBuilder<SetRopeTrigger>& t);

protected:
    // Attach, pull-out, enemy snatch and jump-down, checked in this order on the entering figure.
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

private:
    // Takes the present rope out of the socket and its building; works on the present rope whatever
    // the argument, so that it serves as the tear handler of every rope accepted.
    void DeleteRope(Rope& rope);
    void DeleteCurrentRope();
    Routine Attaching(float delay, Ref<RopeHandler> handler);
    Routine TakingRope(Ref<RopeHandler> handler);
    Routine StartingJumpingDown(Ref<Player> player);

    Ref<Transform> _connectPoint;
    Ref<tf::Building> _building;
    float _delay = 0.0f;  // seconds
    Ref<Transform> _refrenceObject;
    Ref<RopePickUpTrigger> _ropePickUpTrigger;
    Ref<Rope> _currentRope;
    ConnectionList _ropeTorn;  // to the rope it holds
    Ref<tf::Team> _team;
    int _numberOfPlacements = 0;
    RoutineHandle _attachingRoutine;
    RoutineHandle _takingRoutine;
    const int _maxNumberOfPlacements = 1;
    Ref<SetRopHandler> _setRopHandler;
    bool _missingCoordinatorLogged = false;
};

}  // namespace tf
