/*
 * Forwards on, off and idle requests to the behaviour tree runner and animator bound in the scene,
 * skipping whichever is unset.
 */
#include "bots/bot.h"

namespace tf {

void Bot::Describe(io::TypeBuilder<Bot>& t) {
    t.Field("_animator", &Bot::_animator);
    t.Field("_behaviour", &Bot::_behaviour);
}

void Bot::EnableBihaviour() {
    if (_behaviour) _behaviour->SwitchOn();
}

void Bot::DisableBihaviour() {
    if (_behaviour) _behaviour->SwitchOff();
}

void Bot::StartIdle() {
    if (_animator) _animator->Play(Idle);
    // Logged even when no animator is bound.
    Log::Info("reached");
}

}  // namespace tf
