#pragma once
#include <cstdint>
#include <string_view>

namespace tf {

// The level-progress keys of the preference store and their defaults. A key that exists loads what it
// holds, whatever that is; only an absent key gives the default.
class SaveSystem {
public:
    SaveSystem() = delete;

    static constexpr int FirstLevel = 1;
    static constexpr std::string_view LevelKey = "LevelKey";
    static constexpr std::string_view LevelNumber = "levelNumber";
    static constexpr std::string_view Level = "level";
    static constexpr std::string_view LevelLoop = "levelLoop";

    static void SaveLevelsProgression(int index);
    static int LoadLevelsProgression();
    static void SaveLevelNumber(int index);
    static int LoadLevelNumber();
    // At every quit: a level number lives only as long as the run that wrote it.
    static void ResetLevelNumber();
    static void SaveLevel(int index);
    static int LoadLevel();
    static void SaveLevelLoop(int index);
    static int LoadLevelLoop();
};

// Yes/no flags kept as integers: only 101 reads as true, so a stray 1 is false.
class CustomPrefs {
public:
    CustomPrefs() = delete;

    static constexpr std::int32_t IntIfTrueValue = 101;
    static constexpr std::int32_t IntIfFalseValue = 0;

    static void SetBool(std::string_view key, bool value);
    static bool GetBool(std::string_view key);
};

}  // namespace tf
