#pragma once
#include <string>
#include <string_view>

#include "platform/game_api.h"
#include "platform/motion/animator.h"

namespace tf {

// Names the figure's animation states and plays each request only when it differs from the state
// played last, so callers may ask for the same state every physics step.
class PlayerAnimator : public Component {
public:
    // The controller of the figure must provide these eight states under exactly these names.
    static constexpr std::string_view Idle = "Idle";
    static constexpr std::string_view Running = "Running";
    static constexpr std::string_view Dancing = "Dancing";
    static constexpr std::string_view Shock = "Shock";
    static constexpr std::string_view Falling = "Falling";
    static constexpr std::string_view Kick = "Kick";
    static constexpr std::string_view JumpDown = "JumpDown";
    static constexpr std::string_view RunWithRope = "RunWithRope";

    void StartIdling() { TryChangeStateTo(Idle); }
    void StartRunning() { TryChangeStateTo(Running); }
    void StartRunWithRope() { TryChangeStateTo(RunWithRope); }
    void StartKick() { TryChangeStateTo(Kick); }
    void StartJumpingDown() { TryChangeStateTo(JumpDown); }
    void StartFalling() { TryChangeStateTo(Falling); }
    void StartDancing() { TryChangeStateTo(Dancing); }
    void StartShock() { TryChangeStateTo(Shock); }

    // The state asked for last; empty before the first request.
    const std::string& CurrentState() const { return _currentState; }

protected:
    // At creation: the animation controller is a sibling on the figure.
    void Awake() override;

private:
    void TryChangeStateTo(std::string_view newState);

    Ref<engine::Animator> _animator;
    std::string _currentState;
};

}  // namespace tf
