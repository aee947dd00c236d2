/*
 * Checks the accessors of SaveSystem and CustomPrefs against the raw preferences they write. One
 * table drives the four counters: load from an empty store, save a value, then read it both ways.
 * The flags of CustomPrefs are stored as integers, 101 for true and 0 for false.
 */
#include <gtest/gtest.h>

#include "levels/save_system.h"
#include "platform/services/prefs.h"
#include "support/test_engine.h"

namespace tf {
namespace {

struct CounterCase {
    const char* key;
    void (*save)(int);
    int (*load)();
    int whenAbsent;
};

const CounterCase kCounters[] = {
    {"LevelKey", &SaveSystem::SaveLevelsProgression, &SaveSystem::LoadLevelsProgression, 1},
    {"levelNumber", &SaveSystem::SaveLevelNumber, &SaveSystem::LoadLevelNumber, 1},
    {"level", &SaveSystem::SaveLevel, &SaveSystem::LoadLevel, 1},
    {"levelLoop", &SaveSystem::SaveLevelLoop, &SaveSystem::LoadLevelLoop, 0},
};

TEST(SaveSystem, EachCounterHasItsKeyAndDefaultAndAStoredValueWinsWhateverItIs) {
    for (const CounterCase& c : kCounters) {
        SCOPED_TRACE(c.key);
        test::TestEngine engine;
        EXPECT_EQ(c.load(), c.whenAbsent);
        EXPECT_FALSE(engine::Prefs::HasKey(c.key)) << "a load writes nothing";
        for (int stored : {0, -3, 7, 2147483647}) {
            c.save(stored);
            // 12345 is not among the saved values, so a save that wrote nothing or used another
            // key would show. 0 and -3 come back unchanged, not as the default.
            EXPECT_EQ(engine::Prefs::GetInt(c.key, 12345), stored);
            EXPECT_EQ(c.load(), stored);
        }
    }
}

TEST(SaveSystem, ResetLevelNumberStoresOne) {
    test::TestEngine engine;
    SaveSystem::SaveLevelNumber(9);
    SaveSystem::ResetLevelNumber();
    EXPECT_EQ(engine::Prefs::GetInt("levelNumber"), 1);
    // An absent key would load as 1 too, so this line alone does not show that the 9 was replaced.
    EXPECT_EQ(SaveSystem::LoadLevelNumber(), 1);
}

TEST(CustomPrefs, OnlyOneHundredAndOneReadsAsTrue) {
    test::TestEngine engine;
    CustomPrefs::SetBool("flag", true);
    EXPECT_EQ(engine::Prefs::GetInt("flag", -1), 101);
    EXPECT_TRUE(CustomPrefs::GetBool("flag"));
    CustomPrefs::SetBool("flag", false);
    EXPECT_EQ(engine::Prefs::GetInt("flag", -1), 0);
    EXPECT_FALSE(CustomPrefs::GetBool("flag"));

    EXPECT_FALSE(CustomPrefs::GetBool("absent"));
    EXPECT_FALSE(engine::Prefs::HasKey("absent"));
    for (int stored : {1, 100, 102, -101}) {
        engine::Prefs::SetInt("stored", stored);
        EXPECT_FALSE(CustomPrefs::GetBool("stored")) << stored;
    }
    // The stored type counts: the text 101 does not read as the number.
    engine::Prefs::SetString("text", "101");
    EXPECT_FALSE(CustomPrefs::GetBool("text"));
}

}  // namespace
}  // namespace tf
