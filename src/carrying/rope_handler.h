#pragma once
#include "platform/game_api.h"
#include "platform/rope/simulated_rope.h"

namespace tf {

class Rope;
class RopePickUpTrigger;
class SetRopeTrigger;
class Team;

// The hand of a figure: holds at most one rope, places it into a set socket, loses it when the cable
// tears, and lets the player snatch an enemy plug out of a socket for a moment before that rope goes.
class RopeHandler : public Component {
public:
    // How long a snatch blocks taking a rope; longer than a socket's pull-out, so that a snatched enemy
    // rope never ends up carried.
    static constexpr float kBreakBlockTime = 0.65f;
    // From the start of breaking an enemy rope to its disconnection.
    static constexpr float kBreakDelay = 0.5f;
    // How long Delay holds tearing off.
    static constexpr float kTearingPause = 1.0f;

    // Set at creation from the team of that moment; a later change of team does not change it.
    bool IsBot() const { return _isBot; }
    RopePickUpTrigger* PickUpTrigger() const { return _pickUpTrigger.Get(); }
    tf::Team* Team() const { return _team.Get(); }
    Transform* RopePoint() const { return _ropePoint.Get(); }
    // Null also when the carried rope's object has been destroyed, while HasRope stays true.
    Rope* CurrentRope() const { return _currentRope.Get(); }
    bool HasRope() const { return _hasRope; }

    // The pick-up socket that starts handing this carrier a rope.
    void SetTrigger(RopePickUpTrigger* pickUpTrigger);
    // Takes `rope` into the hand; refused while justBroke holds. Does not look at a rope already held.
    void TakeRope(Rope* rope);
    // Sets the carried plug at `setPoint` with world rotation `refernceObjectRotation` and empties the
    // hand; the caller has already handed the rope to its building.
    void PlaceRope(Transform* setPoint, Quaternion refernceObjectRotation);
    // Snatches `rope`'s plug into an empty hand, and disconnects `rope` half a second later, then plugs
    // the carried rope into `setRopeTrigger` if it comes from another building.
    void BreakeEnemyRope(Rope* rope, SetRopeTrigger* setRopeTrigger);
    // Lets go of the carried rope as a tear would, for a rope taken out of play without tearing: the hand
    // is empty afterwards and RopeBreaked is raised. Nothing when the hand is empty.
    void DropRope();

    // True from a snatch with empty hands until a delayed RemoveBoke clears it.
    bool justBroke = false;

    Event<RopeHandler> RopeTaken;
    // Raised after HasRope has turned false.
    Event<RopeHandler> RopeBreaked;
    Event<RopeHandler> EnemyRopeBreaked;

    static void Describe(io::TypeBuilder<RopeHandler>& t);

protected:
    // At creation: decides IsBot from the team of this moment.
    void Awake() override;
    // Schedules a RemoveBoke in every frame the flag holds; none is ever cancelled.
    void Update() override;

private:
    void BreakRope(engine::SimulatedRope& simulatedRope, const engine::RopeTearInfo& tearInfos);
    void RemoveBoke() { justBroke = false; }
    // Parents `rope`'s plug to the hand in its hand pose, snapping the rope's start onto its holder.
    void PutIntoHand(Rope& rope);
    bool IsPlayer() const;
    Routine DelayBeforeBreaking(Ref<Rope> rope, Ref<SetRopeTrigger> setRopeTrigger);
    // Holds `rope` untearable for a moment; kept for designers, nothing starts it.
    Routine Delay(Ref<Rope> rope);

    Ref<tf::Team> _team;
    Ref<Transform> _ropePoint;
    bool _disableTearing = false;
    Ref<Rope> _currentRope;
    ConnectionList _ropeTorn;  // to the rope in the hand
    Ref<RopePickUpTrigger> _pickUpTrigger;
    bool _hasRope = false;
    bool _isBot = false;
};

}  // namespace tf
