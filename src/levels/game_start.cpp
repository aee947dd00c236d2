#include "levels/game_start.h"

#include <string>

#include "levels/levels_handler.h"
#include "platform/services/prefs.h"

namespace tf {

void GameLoader::Describe(io::TypeBuilder<GameLoader>& t) {
    t.Field("_levelsHandler", &GameLoader::_levelsHandler);
}

void GameLoader::Start() {
    // Comes before the check, so a game start is counted even if no scene can follow.
    _integrationMetric.OnGameStart();
    if (!_levelsHandler) {
        Log::Error("GameLoader on \"{}\": _levelsHandler is not set; the game stays in the loader",
                   GetObject().Name());
        return;
    }
    _levelsHandler->LoadNextLevel();
}

void Splash::Describe(io::TypeBuilder<Splash>& t) {
    t.Field("spalshLoading", &Splash::spalshLoading);
}

void Splash::Start() {
    if (!spalshLoading)
        Log::Error("Splash on \"{}\": spalshLoading is not set; the splash screen never ends",
                   GetObject().Name());
}

void Splash::Update() {
    if (!spalshLoading) return;
    spalshLoading->SetValue(spalshLoading->Value() + FillPerSecond * Time::DeltaTime());
    if (spalshLoading->Value() < Full || _loadRequested) return;
    _loadRequested = true;
    std::string level = engine::Prefs::GetString("splash", FirstLevel);
    // The splash is the way into the game at every start: a stored name that this build does not have
    // (a level renamed or gone since) would keep the player out for good, so it starts the tutorial.
    if (level != FirstLevel && Engine::Require().BuildIndexOf(level) < 0) {
        Log::Warning("Splash: the last level entered, \"{}\", is not in this build; starting \"{}\"", level,
                     FirstLevel);
        level = FirstLevel;
    }
    SceneManager::LoadScene(level);
}

void TargetFramerateSetting::SetTargetFramerate() {
    Application::SetTargetFrameRate(FrameRate);
}

}  // namespace tf
