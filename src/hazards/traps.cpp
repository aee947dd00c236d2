/*
 * Turns contact with a trigger volume into a jump out of the level. Trap finds out what entered,
 * stores it in Player or Bot and calls the matching virtual method, which takes no argument and
 * reads that reference back. Platform implements both methods, and each ends in TossOutOfLevel.
 */
#include "hazards/traps.h"

#include "bots/bot.h"
#include "platform/motion/tween.h"
#include "platform/physics/collider.h"
#include "player/player.h"
#include "player/player_animator.h"
#include "player/player_effects_handler.h"
#include "player/player_mover.h"

namespace tf {

void Trap::OnTriggerEnter(engine::Collider& other) {
    SceneObject& object = other.GetObject();
    if (tf::Player* player = object.GetComponent<tf::Player>()) {
        // Must be stored before the call, which finds its figure only through this reference.
        Player = player;
        InterractWithPlayer();
    } else if (tf::Bot* bot = object.GetComponent<tf::Bot>()) {
        Bot = bot;
        InterractWithBot();
    }
}

void Platform::Describe(io::TypeBuilder<Platform>& t) {
    DescribeCommon(t);
    t.Field("_endValue", &Platform::_endValue);
    t.Field("_tossPower", &Platform::_tossPower).Min(0.0);
    t.Field("_duration", &Platform::_duration).Positive();
}

void Platform::InterractWithPlayer() {
    tf::Player* player = Player.Get();
    if (!player) return;
    // Animator, mover and effects are each optional; a missing one skips its own step and the toss
    // still follows.
    if (PlayerAnimator* animator = player->Animator()) animator->StartFalling();
    // Only the fall-out recovery switches it on again.
    if (PlayerMover* mover = player->Mover()) mover->SetEnabled(false);
    if (PlayerEffectsHandler* effects = player->EffectsHandler()) effects->StopTrail();
    if (Animator) Animator->Play(Toss);
    TossOutOfLevel(player->GetTransform());
}

void Platform::InterractWithBot() {
    tf::Bot* bot = Bot.Get();
    if (!bot) return;
    // Its tree, carrier and agent go on as they were.
    if (Animator) Animator->Play(Toss);
    TossOutOfLevel(bot->GetTransform());
}

void Platform::TossOutOfLevel(Transform& body) {
    if (!_endValue) {
        Log::Error("Platform \"{}\": no _endValue to toss \"{}\" to", GetObject().Name(), body.GetObject().Name());
        return;
    }
    // The linear ease keeps the progress of the jump even over the whole _duration.
    engine::Tweens::LocalJump(body, _endValue->Position(), _tossPower, 1, _duration, false)
        .SetEase(engine::Ease::Linear);
}

}  // namespace tf
