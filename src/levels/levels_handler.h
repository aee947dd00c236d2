#pragma once
#include <string>

#include "levels/integration_metric.h"
#include "levels/levels_list.h"
#include "platform/game_api.h"

namespace tf {

// One per level scene (and one in the loader): counts and reports the level's start, keeps the level
// counters and moves on to the next scene. The end screens' buttons call LoadNextLevel and RestartLevel.
class LevelsHandler : public Component {
public:
    // The level-progress counter: one more than the level starts counted so far.
    int Counter() const { return _counter; }

    // Loads the scene named `sceneToLoad`, replacing this one.
    void LoadNextLevel();
    // Loads the active scene again, by its name.
    void RestartLevel();
    void OnLevelCompleted() {}
    void OnLevelFailed() {}
    // Reports "level_finish" once per counted level: `won` gives the result, the time is the whole
    // seconds since the level started, the count the one its start reported, the progress the counter.
    void ReportLevelFinish(bool won);

    bool IsLevelRandom() const { return _isLevelRandom; }
    int LevelNumber() const { return _levelNumber; }
    int LevelLoop() const { return _levelLoop; }
    float TimePassed() const { return _timePassed; }
    const LevelsList& LevelList() const { return _levelList; }

    std::string sceneToLoad;

    static void Describe(io::TypeBuilder<LevelsHandler>& t);

protected:
    // At creation: reads the stored counters.
    void Awake() override;
    // Before the first frame: counts, reports and logs the level's start unless the scene is initial.
    void Start() override;
    // The level number lives only as long as the run.
    void OnApplicationQuit() override;

private:
    int GetTime() const;
    int GetNumber() const { return _isLevelRandom ? 1 : 0; }
    const char* GetLevelResult() const { return _isCompleted ? "win" : "lose"; }

    LevelsList _levelList;
    bool _InitialLevel = false;
    IntegrationMetric _integrationMetric;
    float _timePassed = 0.0f;
    bool _isLevelRandom = false;
    int _levelNumber = 1;
    bool _isCompleted = false;
    int _levelLoop = 0;
    int _count = 1;
    int _counter = 0;
    bool _startCounted = false;
    bool _finishReported = false;
};

}  // namespace tf
