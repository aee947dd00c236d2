#pragma once
#include "platform/game_api.h"

namespace tf::engine {
class Collider;
class SimulatedRope;
}  // namespace tf::engine

namespace tf {

class Rope;
class RopeHandler;
class RopePickUpTrigger;
class SetRopeTrigger;

// Hands a rope that lies in the level to the player on touch and pulls its end into the hand. Every
// touch repeats the hand-over and starts one more pull; the carrier decides by its own rules whether it
// takes the rope.
class RopeAttach : public Component {
public:
    // The rope it hands over, while its object exists.
    tf::Rope* HandedRope() const { return _rope.Get(); }

    static void Describe(io::TypeBuilder<RopeAttach>& t);

protected:
    void OnTriggerEnter(engine::Collider& other) override;

private:
    // Each frame the end loses the frame time's share of its offset from the hand.
    Routine Attaching();

    Ref<Transform> _ropeEnd;
    Ref<Rope> _rope;
};

// Plays a take-and-plug for one carrier when the level is created: the pick-up socket makes the rope
// without its take rule and the plug jumps into the hand, then the set socket is asked to attach it.
class PlaceRopeToSocket : public Component {
public:
    // Longest wait for the rope to reach the hand before the set socket is asked anyway.
    static constexpr float kMaxHandOverWait = 1.0f;  // seconds

    static void Describe(io::TypeBuilder<PlaceRopeToSocket>& t);

protected:
    // At creation: starts the sequence.
    void Awake() override;

private:
    Routine Placing();

    Ref<RopePickUpTrigger> _ropePickUpTrigger;
    Ref<RopeHandler> _ropeHandler;
    Ref<SetRopeTrigger> _setRopeTrigger;
};

// Keeps a reference to the simulated rope of its own object.
class LengthCounter : public Component {
public:
    engine::SimulatedRope* Rope() const { return _rope.Get(); }

    static void Describe(io::TypeBuilder<LengthCounter>& t);

protected:
    // At creation: finds the simulated rope on its object.
    void Awake() override;

private:
    Ref<engine::SimulatedRope> _rope;
};

}  // namespace tf
