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
    if (_animator) {
        // A trigger left pending (a run set by the tree's last tick) would take the figure out of idle
        // at the next evaluation, behind the end screen.
        for (const std::string& trigger : _animator->PendingTriggers()) _animator->ResetTrigger(trigger);
        _animator->Play(Idle);
    }
    Log::Info("reached");
}

}  // namespace tf
