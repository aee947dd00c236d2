/*
 * Tests how LevelsList hands out scene names by number, by stored index and at random, and how the
 * loader rejects a malformed level list. GetScene and GetRandomScene leave the index of their pick
 * in the preference "CurrentLevelIndex", and GetCurrentScene reads it back, so the tests that use
 * them create a TestEngine first. The random tests work with indexes from zero while the names
 * count from one, so index 4 is "Level 5".
 */
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "levels/levels_list.h"
#include "levels_support.h"
#include "platform/services/prefs.h"

namespace tf {
namespace {

// Puts "Level n" at index n - 1, so a test can tell from the returned name which index was picked.
LevelsList Named(int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(fmt::format("Level {}", i));
    return LevelsList(std::move(names));
}

TEST(LevelsList, BossLevelFilterTakesEveryFifthFromTheFifth) {
    // 2147483644 is 5 * 429496728 + 4, the largest int that leaves remainder 4, so the upper end
    // of the range is covered too.
    struct Case {
        int index;
        bool boss;
    } cases[] = {{4, true},  {9, true},  {14, true},  {0, false},  {3, false},
                 {5, false}, {8, false}, {2147483644, true},
                 // Negative indexes whose floored remainder is 4: a filter that took the remainder the
                 // mathematical way and dropped the sign test would call them boss levels.
                 {-1, false}, {-6, false}, {-2147483646, false}};
    for (const Case& c : cases) EXPECT_EQ(LevelsList::BossLevelFilter(c.index), c.boss) << c.index;
}

TEST(LevelsList, GetSceneCountsFromOneAndStoresTheIndexFromZero) {
    test::TestEngine engine;
    LevelsList list = Named(3);
    EXPECT_EQ(list.SceneCount(), 3);
    EXPECT_EQ(list.GetScene(1), "Level 1");
    // The default of -1 separates a missing key from a stored index 0.
    EXPECT_EQ(engine::Prefs::GetInt("CurrentLevelIndex", -1), 0);
    EXPECT_EQ(list.GetScene(3), "Level 3");
    EXPECT_EQ(engine::Prefs::GetInt("CurrentLevelIndex", -1), 2);
    EXPECT_EQ(list.CurrentScene(), "Level 3");
}

TEST(LevelsList, GetCurrentSceneReadsTheStoredIndexAndLogsIt) {
    test::TestEngine engine;
    LevelsList list = Named(3);
    // With nothing stored the read falls back to index 0, and the next check shows that it does
    // not write that index.
    EXPECT_EQ(list.GetCurrentScene(), "Level 1");
    EXPECT_FALSE(engine::Prefs::HasKey("CurrentLevelIndex"));
    engine::Prefs::SetInt("CurrentLevelIndex", 2);
    // Drops earlier messages, so the exact comparison below sees just the index logged by the next
    // call.
    engine.Log().Clear();
    EXPECT_EQ(list.GetCurrentScene(), "Level 3");
    EXPECT_EQ(engine.Log().Texts(), std::vector<std::string>{"2"});
}

TEST(LevelsList, RandomScenesNeverComeFromTheFirstFourNorRepeatTheCounter) {
    test::TestEngine engine;
    LevelsList six = Named(6);
    // Six scenes leave indexes 4 and 5 to draw from. Counter 4 rules out the first, so each of the
    // 200 draws must give index 5, "Level 6".
    for (int i = 0; i < 200; ++i) ASSERT_EQ(six.GetRandomScene(4), "Level 6");
    EXPECT_EQ(engine::Prefs::GetInt("CurrentLevelIndex", -1), 5);

    LevelsList eight = Named(8);
    std::set<std::string> drawn;
    // Counter -1 matches no index, so all of 4 to 7 stay possible. With 400 even draws, missing
    // one of the four is practically impossible.
    for (int i = 0; i < 400; ++i) drawn.insert(eight.GetRandomScene(-1));
    EXPECT_EQ(drawn, (std::set<std::string>{"Level 5", "Level 6", "Level 7", "Level 8"}));
}

TEST(LevelsList, ShortListsGiveTheFirstScene) {
    test::TestEngine engine;
    struct Case {
        int scenes;
        int counter;
        bool warned;
    } cases[] = {{1, 0, false}, {2, 0, true}, {4, -1, true}, {5, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} scenes, counter {}", c.scenes, c.counter));
        engine.Log().Clear();
        // A copy of the random source taken before the call. If the call draws nothing, the copy
        // and the engine's source give the same next number.
        engine::RandomSource before = engine->Rng();
        LevelsList list = Named(c.scenes);
        EXPECT_EQ(list.GetRandomScene(c.counter), "Level 1");
        EXPECT_EQ(engine->Rng().NextU32(), before.NextU32()) << "nothing was drawn";
        EXPECT_EQ(engine::Prefs::GetInt("CurrentLevelIndex", -1), 0);
        EXPECT_EQ(engine.Log().Count("taking the first"), c.warned ? 1u : 0u);
    }
    // Counter 3 rules out nothing from index 4 up, so the single candidate is taken. In the table
    // above, counter 4 removed that same candidate and forced the fallback.
    LevelsList five = Named(5);
    EXPECT_EQ(five.GetRandomScene(3), "Level 5") << "five scenes are enough when the counter is not 4";
}

TEST(LevelsList, SceneDataErrorsNameTheField) {
    app::RegisterAllTypes();
    test::TestEngine engine;
    struct Case {
        const char* value;
        const char* error;
    } cases[] = {
        {R"(["Level 1"])", "expected a level list"},
        {R"({"_scenes": "Level 1"})", "expected an array of scene names"},
        {R"({"_scenes": ["Level 1", 2]})", "expected the name of a scene, found a number"},
        {R"({"_scenes": [""]})", "found an empty string"},
        {R"({"_scene": []})", "unknown field \"_scene\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Doubled braces are fmt's escape for literal ones, so the lone pair after "_levelList" is
        // where the case's JSON goes.
        const std::string text = fmt::format(
            R"({{"objects": [{{"id": "flow", "components": [{{"type": "LevelsHandler", "_levelList": {}}}]}}]}})",
            c.value);
        try {
            engine::io::LoadSceneText(text, "flow.json", test::SourceDir() + "/assets");
            ADD_FAILURE() << "loaded";
        } catch (const engine::io::LoadError& e) {
            // The message has to carry both the component with its field and the reason, so that a
            // bad scene file can be traced to its place.
            EXPECT_THAT(e.what(), ::testing::HasSubstr("LevelsHandler._levelList"));
            EXPECT_THAT(e.what(), ::testing::HasSubstr(c.error));
        }
    }
    // After five failed loads the active scene still has no objects, so a rejected file leaves
    // nothing half built.
    EXPECT_TRUE(engine->ActiveScene().Roots().empty());
}

}  // namespace
}  // namespace tf
