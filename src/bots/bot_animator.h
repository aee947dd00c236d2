#pragma once
#include <string_view>

#include "platform/game_api.h"
#include "platform/motion/animator.h"

namespace tf {

class RopeHandler;

// Sets a bot's run and idle triggers; which run depends on whether the bot carries a rope.
class BotAnimator : public Component {
public:
    static constexpr std::string_view Run = "Run";
    static constexpr std::string_view RopeRun = "RopeRun";
    static constexpr std::string_view Idle = "Idle";

    void TriggerRun();
    // Leaves neither run trigger pending.
    void TriggerIdle();
    void ResetRun();

    static void Describe(io::TypeBuilder<BotAnimator>& t);

private:
    Ref<engine::Animator> _animator;
    Ref<RopeHandler> _ropeHandler;
};

}  // namespace tf
