#pragma once
#include "bots/bot_animator.h"
#include "bots/rope_interaction.h"
#include "carrying/rope_handler.h"
#include "carrying/set_rope_trigger.h"
#include "match/team.h"
#include "platform/ai/task.h"
#include "platform/game_api.h"
#include "platform/nav/nav_mesh_agent.h"
#include "ropes/rope_pick_up_trigger.h"

namespace tf {

// The bots' own leaves. Each does all its work in its first update and ends there; they test nothing
// themselves, so every parameter must be bound and hold a value (a missing one fails the action).

// Succeeds while the carrier holds a rope.
class CheckRopeTask : public engine::ActionTask {
public:
    engine::TaskParam<RopeHandler> _ropeHandler;
    static void Describe(engine::TaskBuilder<CheckRopeTask>& t);

protected:
    void OnUpdate() override;
};

// Writes the nearest pick-up socket of the team that has a rope to give, or none.
class SeekRopePickUp : public engine::ActionTask {
public:
    engine::TaskParam<RopePickUpTrigger> ClosestRopePickUp;
    engine::TaskParam<tf::RopeInteractionHandler> RopeInteractionHandler;
    engine::TaskParam<SceneObject> Self;
    engine::TaskParam<tf::Team> Team;
    static void Describe(engine::TaskBuilder<SeekRopePickUp>& t);

protected:
    void OnUpdate() override;
};

// Writes the nearest reachable free socket of another team's building, or none.
class SeekSetRope : public engine::ActionTask {
public:
    engine::TaskParam<SetRopeTrigger> ClosestSetTrigger;
    engine::TaskParam<tf::RopeInteractionHandler> RopeInteractionHandler;
    engine::TaskParam<SceneObject> Self;
    engine::TaskParam<tf::Team> Team;
    engine::TaskParam<engine::NavMeshAgent> _navMeshAgent;
    static void Describe(engine::TaskBuilder<SeekSetRope>& t);

protected:
    void OnUpdate() override;
};

// Starts the run animation that fits the hand.
class BotAnimationTask : public engine::ActionTask {
public:
    engine::TaskParam<BotAnimator> _botAnimator;
    static void Describe(engine::TaskBuilder<BotAnimationTask>& t);

protected:
    void OnUpdate() override;
};

}  // namespace tf
