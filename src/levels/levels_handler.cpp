/*
 * Keeps the counters of a level scene and reports its start and finish. Awake loads the stored
 * counters, Start needs them to count and report the level, and ReportLevelFinish closes the
 * report that Start opened. Changing scenes is separate and reports nothing itself.
 */
#include "levels/levels_handler.h"

#include "levels/save_system.h"

namespace tf {

void LevelsHandler::Describe(io::TypeBuilder<LevelsHandler>& t) {
    t.Field("_levelList", &LevelsHandler::_levelList);
    t.Field("_InitialLevel", &LevelsHandler::_InitialLevel);
    t.Field("sceneToLoad", &LevelsHandler::sceneToLoad);
}

void LevelsHandler::Awake() {
    _counter = SaveSystem::LoadLevelsProgression();
    _levelNumber = SaveSystem::LoadLevelNumber();
    _count = SaveSystem::LoadLevel();
    _levelLoop = SaveSystem::LoadLevelLoop();
}

void LevelsHandler::Start() {
    _timePassed = Time::Now();
    // With five scenes in the list, level numbers 1 to 5 leave the flag as it is and 6 sets it.
    if (_levelNumber > _levelList.SceneCount()) _isLevelRandom = true;
    if (_InitialLevel) return;

    const std::string levelName = SceneManager::ActiveScene().Name();
    // With 3 stored, 4 is saved, while the start reports a level_count of 3. The finish repeats
    // that 3 and gives 4 as its progress.
    ++_counter;
    SaveSystem::SaveLevelsProgression(_counter);
    _startCounted = true;
    const int levelCount = _counter - 1;
    _integrationMetric.OnLevelStart(_levelNumber, levelName, levelCount, GetNumber(), _levelLoop);
    Log::Info(
        "On level start. 1)levels_number: {}  2)level_name: {} 3)level_count: {} 4)level_random {} "
        "5)level_loop {}",
        _levelNumber, levelName, levelCount, GetNumber(), _levelLoop);
}

void LevelsHandler::OnApplicationQuit() {
    SaveSystem::ResetLevelNumber();
}

void LevelsHandler::LoadNextLevel() {
    SceneManager::LoadScene(sceneToLoad);
}

void LevelsHandler::RestartLevel() {
    SceneManager::LoadScene(SceneManager::ActiveScene().Name());
}

void LevelsHandler::ReportLevelFinish(bool won) {
    // A level that was never counted has no start to pair a finish with.
    if (!_startCounted || _finishReported) return;
    _finishReported = true;
    // Has to be set before the report, because GetLevelResult reads it.
    _isCompleted = won;
    _integrationMetric.OnLevelComplete(GetTime(), _levelNumber, SceneManager::ActiveScene().Name(),
                                       _counter - 1, GetNumber(), GetLevelResult(), _levelLoop, _counter);
}

int LevelsHandler::GetTime() const {
    // The cast drops the fraction: 12.9 seconds are reported as 12.
    return static_cast<int>(Time::Now() - _timePassed);
}

}  // namespace tf
