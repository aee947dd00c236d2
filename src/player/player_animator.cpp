/*
 * Forwards changed animation states to the sibling animator; a request is recorded even when there
 * is none.
 */
#include "player/player_animator.h"

namespace tf {

void PlayerAnimator::Awake() {
    _animator = GetComponent<engine::Animator>();
}

void PlayerAnimator::TryChangeStateTo(std::string_view newState) {
    if (_currentState == newState) return;
    if (_animator) _animator->Play(newState);
    _currentState = newState;
}

}  // namespace tf
