#pragma once
#include <string>
#include <string_view>

#include "platform/services/analytics.h"

namespace tf {

// How the level flow talks to the analytics service: it counts game starts in the preference store and
// reports level starts and finishes, each flushed at once. The loader and every level handler own one.
class IntegrationMetric {
public:
    static constexpr std::string_view SessionCountName = "sessionCount";

    // Counts one game start; reports nothing.
    void OnGameStart();
    // "level_start" with its five parameters, then a flush.
    void OnLevelStart(int levelNumber, std::string_view levelName, int levelCount, int isLevelRandom,
                      int levelLoop);
    // "level_finish" with its eight parameters, then a flush.
    void OnLevelComplete(int levelComplitioTime, int levelNumber, std::string_view levelName, int levelCount,
                         int levelRandom, std::string_view result, int levelLoop, int progress);
    // Stores today's day of the month under "regDay" unless a day is stored already.
    void SetUserProperty();

    // The game-start count after the last count.
    int SessionCount = 0;

private:
    static constexpr std::string_view _regDay = "regDay";

    void RegDay();
    engine::EventParams CreateLevelProperty(int levelNumber, std::string_view levelName, int levelCount,
                                            int isLevelRandom, int levelLoop) const;
    int CountSession();
};

}  // namespace tf
