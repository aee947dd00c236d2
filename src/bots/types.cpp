/*
 * Enters the bots' types in two separate registries, components in one and behaviour tree leaves
 * in the other. The strings are the names the types are known by in data, so renaming a class here
 * must leave its string alone unless the files that use it change too.
 */
#include "bots/types.h"

#include "bots/bot.h"
#include "bots/bot_animator.h"
#include "bots/bot_enabler.h"
#include "bots/bot_tasks.h"
#include "bots/identity.h"
#include "bots/rope_interaction.h"

namespace tf {

void RegisterBotTypes() {
    auto& r = io::Registry::Instance();
    r.Register<Bot>("Bot");
    r.Register<BotAnimator>("BotAnimator");
    r.Register<RopeInteractionHolder>("RopeInteractionHolder");
    r.Register<RopeInteractionHandler>("RopeInteractionHandler");
    r.Register<BotEnabler>("BotEnabler");
    r.Register<BotEnablerActivator>("BotEnablerActivator");
    r.Register<TutorialBotEnabler>("TutorialBotEnabler");
    r.Register<Nick>("Nick");
    r.Register<NickNameDistributor>("NickNameDistributor");
    r.Register<EyeBlink>("EyeBlink");
    r.Register<NavMeshMover>("NavMeshMover");

    // Leaves are not components: a new one belongs here, and its parameters come from its own
    // Describe.
    auto& tasks = engine::TaskRegistry::Instance();
    tasks.Register<CheckRopeTask>("CheckRopeTask");
    tasks.Register<SeekRopePickUp>("SeekRopePickUp");
    tasks.Register<SeekSetRope>("SeekSetRope");
    tasks.Register<BotAnimationTask>("BotAnimationTask");
}

}  // namespace tf
