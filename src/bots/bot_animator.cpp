/*
 * Turns run and idle requests into animator triggers, choosing the run by what the hand holds at
 * the moment of the call.
 */
#include "bots/bot_animator.h"

#include "carrying/rope_handler.h"

namespace tf {

void BotAnimator::Describe(io::TypeBuilder<BotAnimator>& t) {
    t.Field("_animator", &BotAnimator::_animator);
    t.Field("_ropeHandler", &BotAnimator::_ropeHandler);
}

void BotAnimator::TriggerRun() {
    if (!_animator) return;
    _animator->SetTrigger(_ropeHandler && _ropeHandler->HasRope() ? RopeRun : Run);
}

void BotAnimator::TriggerIdle() {
    // A run trigger still pending could otherwise pull the figure out of idle again.
    ResetRun();
    if (_animator) _animator->SetTrigger(Idle);
}

void BotAnimator::ResetRun() {
    if (!_animator) return;
    _animator->ResetTrigger(Run);
    _animator->ResetTrigger(RopeRun);
}

}  // namespace tf
