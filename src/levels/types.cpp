/*
 * Makes the level components and their commands known to the engine by name, and adds the start-up
 * hook that sets the frame rate.
 */
#include "levels/types.h"

#include "levels/game_start.h"
#include "levels/level_ui.h"
#include "levels/levels_handler.h"
#include "levels/profile_analytics.h"
#include "levels/side_draw.h"
#include "platform/ui/button.h"

namespace tf {

void RegisterLevelsTypes() {
    auto& r = io::Registry::Instance();
    // The strings are the type names scene files use; changing one breaks the scenes that hold it.
    r.Register<LevelsHandler>("LevelsHandler");
    r.Register<GameLoader>("GameLoader");
    r.Register<Splash>("Splash");
    r.Register<LevelCountView>("LevelCountView");
    r.Register<RestartButton>("RestartButton");
    r.Register<FixMobileDepth>("FixMobileDepth");
    r.Register<SideDraw>("SideDraw");
    r.Register<Analytics>("Analytics");
    r.Register<AnalyticsSetupG>("AnalyticsSetupG");
    // Commands are bound by string, so a method renamed in C++ should keep its string here.
    engine::RegisterCommand<LevelsHandler>("LoadNextLevel", &LevelsHandler::LoadNextLevel);
    engine::RegisterCommand<LevelsHandler>("RestartLevel", &LevelsHandler::RestartLevel);
    engine::RegisterCommand<RestartButton>("OnButtonClicked", &RestartButton::OnButtonClicked);
}

void AddLevelsStartupHooks(Engine& engine) {
    engine.AddStartupHook(&TargetFramerateSetting::SetTargetFramerate);
}

}  // namespace tf
