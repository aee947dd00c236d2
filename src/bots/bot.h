#pragma once
#include <string_view>

#include "platform/ai/runner.h"
#include "platform/game_api.h"
#include "platform/motion/animator.h"

namespace tf {

// A computer team's figure: switches its behaviour tree on and off and plays its idle state.
class Bot : public Component {
public:
    static constexpr std::string_view Idle = "Idle";

    void EnableBihaviour();
    void DisableBihaviour();
    // Plays "Idle" at once and stays there: pending triggers are dropped. Logs "reached".
    void StartIdle();

    static void Describe(io::TypeBuilder<Bot>& t);

private:
    Ref<engine::Animator> _animator;
    Ref<engine::BehaviourTreeRunner> _behaviour;
};

}  // namespace tf
