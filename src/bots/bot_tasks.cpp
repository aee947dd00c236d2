/*
 * Behaviour tree leaves that link a tree's parameters to the bot's components. The seek leaves
 * pass the bot's team and position to RopeInteractionHandler, store the socket it finds in an
 * output parameter and end with whether there was one. The other two query the hand or start an
 * animation. None keeps state between updates, so each run reads its parameters afresh.
 */
#include "bots/bot_tasks.h"

#include "bots/bot_animator.h"
#include "bots/rope_interaction.h"
#include "carrying/rope_handler.h"
#include "carrying/set_rope_trigger.h"
#include "match/team.h"
#include "platform/nav/nav_mesh_agent.h"
#include "ropes/rope_pick_up_trigger.h"

namespace tf {

void CheckRopeTask::Describe(engine::TaskBuilder<CheckRopeTask>& t) {
    t.Param("_ropeHandler", &CheckRopeTask::_ropeHandler);
}

void CheckRopeTask::OnUpdate() {
    RopeHandler* handler = _ropeHandler.Value();
    EndAction(handler && handler->HasRope());
}

void SeekRopePickUp::Describe(engine::TaskBuilder<SeekRopePickUp>& t) {
    t.Param("ClosestRopePickUp", &SeekRopePickUp::ClosestRopePickUp);
    t.Param("RopeInteractionHandler", &SeekRopePickUp::RopeInteractionHandler);
    t.Param("Self", &SeekRopePickUp::Self);
    t.Param("Team", &SeekRopePickUp::Team);
}

void SeekRopePickUp::OnUpdate() {
    // The tf:: prefix is needed because the parameters of the same name hide the types inside this
    // class.
    tf::RopeInteractionHandler* handler = RopeInteractionHandler.Value();
    tf::Team* team = Team.Value();
    SceneObject* self = Self.Value();
    RopePickUpTrigger* found = nullptr;
    // The tests short-circuit, so the search runs only with all inputs present; otherwise found
    // stays null.
    const bool ok = handler && team && self &&
                    handler->TryGetClosestRopePickUp(team->TeamId(), self->GetTransform().Position(), found);
    // Written on failure too, so that a socket from an earlier search does not linger as the
    // target.
    ClosestRopePickUp.SetValue(found);
    EndAction(ok);
}

void SeekSetRope::Describe(engine::TaskBuilder<SeekSetRope>& t) {
    t.Param("ClosestSetTrigger", &SeekSetRope::ClosestSetTrigger);
    t.Param("RopeInteractionHandler", &SeekSetRope::RopeInteractionHandler);
    t.Param("Self", &SeekSetRope::Self);
    t.Param("Team", &SeekSetRope::Team);
    t.Param("_navMeshAgent", &SeekSetRope::_navMeshAgent);
}

void SeekSetRope::OnUpdate() {
    tf::RopeInteractionHandler* handler = RopeInteractionHandler.Value();
    tf::Team* team = Team.Value();
    SceneObject* self = Self.Value();
    engine::NavMeshAgent* agent = _navMeshAgent.Value();
    SetRopeTrigger* found = nullptr;
    // The agent is required here as well, because this search measures path lengths with it.
    const bool ok = handler && team && self && agent &&
                    handler->TryGetClosestSetRope(*agent, team->TeamId(), self->GetTransform().Position(), found);
    ClosestSetTrigger.SetValue(found);
    EndAction(ok);
}

void BotAnimationTask::Describe(engine::TaskBuilder<BotAnimationTask>& t) {
    t.Param("_botAnimator", &BotAnimationTask::_botAnimator);
}

void BotAnimationTask::OnUpdate() {
    if (BotAnimator* animator = _botAnimator.Value()) animator->TriggerRun();
    // Succeeds even without an animator, so the sequence around it is not stopped by a missing
    // animation.
    EndAction(true);
}

}  // namespace tf
