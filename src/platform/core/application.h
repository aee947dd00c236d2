#pragma once
#include "platform/core/engine.h"

namespace tf::engine {

// The running application as the game sees it, on the current engine. Start-up hooks are the
// engine's own (Engine::AddStartupHook): nothing here outlives an engine.
struct Application {
    static int TargetFrameRate() { return Engine::Require().TargetFrameRate(); }
    static void SetTargetFrameRate(int fps) { Engine::Require().SetTargetFrameRate(fps); }
    // Asks the runner to quit after this frame.
    static void Quit() { Engine::Require().RequestQuit(); }
    static bool IsQuitting() { return Engine::Require().IsQuitting(); }
};

}  // namespace tf::engine
