/*
 * Boots short scene lists and checks what happens around a level: its start is counted, stored and
 * reported, its finish is reported, the next scene is loaded, and the splash picks the level to
 * resume. Tests put stored values in place before booting, because components read them as the
 * scene comes up, then step frames and compare the store, the journal of reported events and the
 * log. A requested load takes effect at the end of a frame and the new scene's start runs in the
 * next one, so the number of frames stepped between a request and a check matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "levels/game_start.h"
#include "levels/level_ui.h"
#include "levels/levels_handler.h"
#include "levels/types.h"
#include "levels_support.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"

namespace tf {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LevelFlow : public test::LevelsTest {
protected:
    // Both entries use the same scene file, so tests tell the levels apart by name and build
    // index.
    void BootLevels() { Boot({{"Level 1", "levels_level.json"}, {"Level 2", "levels_level.json"}}); }
    // Searches anew on every call, because a load replaces the handler. A reference taken before a
    // load must not be used after it.
    LevelsHandler& Handler() {
        auto* h = FindObjectOfType<LevelsHandler>();
        EXPECT_NE(h, nullptr);
        return *h;
    }
    // Picks out the level-start lines in log order, so other engine messages do not disturb the
    // exact comparisons.
    std::vector<std::string> LevelStartLines() {
        std::vector<std::string> out;
        for (const auto& t : e.Log().Texts())
            if (t.find("On level start.") != std::string::npos) out.push_back(t);
        return out;
    }
};

TEST_F(LevelFlow, TheFirstCountedLevelOnAFreshInstallReportsCountOneAndAdvancesTheCounter) {
    BootLevels();
    EXPECT_EQ(Handler().Counter(), 1) << "read at creation";
    EXPECT_THAT(test::Journal(), IsEmpty()) << "nothing before the first frame";
    e.Frames(1);
    // The event below carries the count from before this step: it reports 1 while the counter and
    // the store move on to 2.
    EXPECT_EQ(Handler().Counter(), 2);
    EXPECT_EQ(Store().GetInt("LevelKey"), 2);
    EXPECT_THAT(test::Journal(),
                ElementsAre("event level_start level_number=1 level_name=Level 1 level_count=1 "
                            "level_random=0 level_Loop=0"));
    EXPECT_THAT(Service().Buffered(), IsEmpty()) << "flushed right after";
    EXPECT_THAT(LevelStartLines(), ElementsAre("On level start. 1)levels_number: 1  2)level_name: Level 1 "
                                               "3)level_count: 1 4)level_random 0 5)level_loop 0"));
    EXPECT_FALSE(Handler().IsLevelRandom());
    EXPECT_FLOAT_EQ(Handler().TimePassed(), static_cast<float>(e->Now()));

    e.Frames(30);
    EXPECT_EQ(Store().GetInt("LevelKey"), 2) << "one count per level start";
    EXPECT_EQ(test::Journal().size(), 1u);
}

TEST_F(LevelFlow, StoredCountersFeedTheReportAndTheRandomFlagFollowsTheLevelNumber) {
    struct Case {
        int levelNumber;  // the list holds 2 scenes
        int random;
    } cases[] = {{1, 0}, {2, 0}, {3, 1}, {-4, 0}};
    // The flag turns on when the level number exceeds the size of the handler's list: 2 of 2 is
    // still 0, 3 gives 1, and a negative number is reported as it stands with 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levelNumber);
        test::TestEngine engine;
        engine::Prefs::SetInt("LevelKey", 0);  // a stored 0 is used as it is
        engine::Prefs::SetInt("levelNumber", c.levelNumber);
        engine::Prefs::SetInt("levelLoop", 3);
        // This build list has one scene, while the limit under test is 2. Judged by the build
        // list, level number 2 would already count as random.
        engine->SetBuildList(test::SceneList({{"Level 1", "levels_level.json"}}));
        ASSERT_TRUE(engine->Boot(0));
        engine.Frames(1);
        EXPECT_THAT(test::Journal(), ElementsAre(fmt::format(
                                         "event level_start level_number={} level_name=Level 1 level_count=0 "
                                         "level_random={} level_Loop=3",
                                         c.levelNumber, c.random)));
        // An absent key starts the count at 1, but a stored 0 is kept: the event says 0 and the
        // store moves to 1.
        EXPECT_EQ(engine::Prefs::GetInt("LevelKey"), 1);
        EXPECT_EQ(engine.Log().Count(fmt::format("4)level_random {} 5)level_loop 3", c.random)), 1u);
    }
}

TEST_F(LevelFlow, AnInitialSceneRecordsItsStartButNeitherCountsNorReportsNorLogs) {
    Boot({{"Start", "levels_initial.json"}, {"Level 1", "levels_level.json"}});
    e.Frames(3);
    LevelsHandler& h = Handler();
    // The stored number defaults to 1, and 1 is greater than a list size of 0.
    EXPECT_TRUE(h.IsLevelRandom()) << "level 1 of an empty list";
    EXPECT_GT(h.TimePassed(), 0.0f);
    EXPECT_FALSE(Store().HasKey("LevelKey"));
    EXPECT_THAT(test::Journal(), IsEmpty());
    EXPECT_THAT(LevelStartLines(), IsEmpty());
    h.ReportLevelFinish(true);
    EXPECT_THAT(test::Journal(), IsEmpty()) << "a finish needs a counted start";
}

TEST_F(LevelFlow, NextLevelAndRestartLoadScenesAndEachStartIsCounted) {
    BootLevels();
    e.Frames(1);
    Handler().LoadNextLevel();
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Level 1") << "the load waits for the end of the frame";
    // This frame ends with the load; the start of Level 2 is counted in the frame after it.
    e.Frames(1);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Level 2");
    e.Frames(1);
    Handler().RestartLevel();
    // The first frame carries out the reload and the second runs the reloaded level's start, which
    // the counter below relies on.
    e.Frames(2);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Level 2");
    FindObjectOfType<RestartButton>()->OnButtonClicked();
    e.Frames(2);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Level 2");
    EXPECT_EQ(SceneManager::ActiveScene().BuildIndex(), 1);
    // Four starts from an initial 1: Level 1, Level 2, and two restarts of Level 2, one through
    // the handler and one through the button.
    EXPECT_EQ(Store().GetInt("LevelKey"), 5);
    EXPECT_THAT(
        test::Journal(),
        ElementsAre(
            "event level_start level_number=1 level_name=Level 1 level_count=1 level_random=0 level_Loop=0",
            "event level_start level_number=1 level_name=Level 2 level_count=2 level_random=0 level_Loop=0",
            "event level_start level_number=1 level_name=Level 2 level_count=3 level_random=0 level_Loop=0",
            "event level_start level_number=1 level_name=Level 2 level_count=4 level_random=0 level_Loop=0"));
}

TEST_F(LevelFlow, AnUnknownNextSceneIsLoggedByTheEngineAndTheLevelStays) {
    BootLevels();
    e.Frames(1);
    // Changed after the level has started, so this shows that the target is read when the load is
    // asked for.
    Handler().sceneToLoad = "Level 9";
    Handler().LoadNextLevel();
    e.Frames(2);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Level 1");
    // One message over two frames: the failed request is dropped, not tried again.
    EXPECT_EQ(e.Log().Count("scene \"Level 9\" is not in the build list"), 1u);
}

TEST_F(LevelFlow, QuittingSetsTheLevelNumberBackToOne) {
    // Stored before the boot, since the handler takes its level number from the store.
    Store().SetInt("levelNumber", 5);
    BootLevels();
    e.Frames(1);
    EXPECT_EQ(Handler().LevelNumber(), 5);
    e->Quit();
    EXPECT_EQ(Store().GetInt("levelNumber"), 1);
}

TEST_F(LevelFlow, AFinishIsReportedOnceWithTheLevelsOwnValues) {
    BootLevels();
    e.Frames(1);
    e.Seconds(2.5);
    LevelsHandler& h = Handler();
    h.ReportLevelFinish(true);
    // The contradicting second result must leave no trace: the journal holds the start and one
    // finish, and that finish says win.
    h.ReportLevelFinish(false);
    const auto journal = test::Journal();
    ASSERT_EQ(journal.size(), 2u);
    // The time is in whole seconds, cut off and not rounded, as the 1.9 s run below shows with
    // time=1. The progress value is one above level_count: 2 beside 1 here, 3 beside 2 in the next
    // level.
    EXPECT_EQ(journal[1],
              "event level_finish level_number=1 time=2 level_name=Level 1 level_count=1 "
              "level_random=0 result=win level_loop=0 progress=2");
    EXPECT_THAT(Service().Buffered(), IsEmpty());

    h.LoadNextLevel();
    // Completes the load only; the new level's start falls in the first frame of the seconds that
    // follow.
    e.Frames(1);
    e.Seconds(1.9);
    // The once-only rule holds per level start, so the next level can report a finish of its own.
    Handler().ReportLevelFinish(false);
    EXPECT_EQ(test::Journal().back(),
              "event level_finish level_number=1 time=1 level_name=Level 2 level_count=2 "
              "level_random=0 result=lose level_loop=0 progress=3");
}

TEST_F(LevelFlow, TheLoaderCountsTheGameStartAndGoesOnToItsNextScene) {
    Boot({{"Loader", "levels_loader.json"}, {"Level 1", "levels_level.json"}});
    // A single frame is enough for the loader to count the session and have the next scene in
    // place at its end.
    e.Frames(1);
    EXPECT_EQ(Store().GetInt("sessionCount"), 1);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Level 1");
    EXPECT_FALSE(Store().HasKey("LevelKey")) << "the loader's own start is not counted";
    e.Frames(1);
    EXPECT_EQ(Store().GetInt("LevelKey"), 2);
    FindObjectOfType<RestartButton>()->OnButtonClicked();
    e.Frames(2);
    EXPECT_EQ(Store().GetInt("sessionCount"), 1) << "only the loader counts game starts";

    // The loader again, as the next run's first scene would be.
    e->RequestLoad(0);
    // One frame brings the loader back and the next one runs it, which adds the second session.
    e.Frames(2);
    EXPECT_EQ(Store().GetInt("sessionCount"), 2);
}

TEST_F(LevelFlow, TheFrameRateIsFixedAtSixtyRightAfterTheFirstScene) {
    engine::EngineOptions options;
    // A value other than 60, so that the rate seen after the boot must come from the startup
    // hooks.
    options.targetFrameRate = 30;
    engine::Engine engine(options);
    // Makes this engine the current one for the calls below, in place of the fixture's.
    engine::Engine::Scope scope(engine);
    engine::LogCapture log(engine);
    engine.SetBuildList(test::SceneList({{"Start", "levels_initial.json"}}));
    AddLevelsStartupHooks(engine);  // as every runner does
    // Adding the hooks changes nothing yet; they act during the boot.
    EXPECT_EQ(engine.TargetFrameRate(), 30);
    ASSERT_TRUE(engine.Boot(0));
    EXPECT_EQ(engine.TargetFrameRate(), 60);
}

TEST_F(LevelFlow, TheLabelShowsTheLevelsNameAndTheCameraRendersDepthToo) {
    BootLevels();
    auto* label = FindObjectOfType<engine::TextLabel>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Text(), "Level 1");
    EXPECT_EQ(FindObjectOfType<engine::Camera>()->GetDepthTextureMode(), engine::DepthTextureMode::Depth);

    // The camera already has two other modes set, so the check below shows that Depth is added to
    // them and does not replace them. The object without a camera must get through its start
    // unharmed.
    e.LoadScene([] {
        auto* o = SceneObject::Create("Camera");
        o->AddComponent<engine::Camera>()->SetDepthTextureMode(engine::DepthTextureMode::DepthNormals |
                                                               engine::DepthTextureMode::MotionVectors);
        o->AddComponent<FixMobileDepth>();
        SceneObject::Create("No Camera")->AddComponent<FixMobileDepth>();
    });
    EXPECT_EQ(FindObjectOfType<engine::Camera>()->GetDepthTextureMode(),
              engine::DepthTextureMode::Depth | engine::DepthTextureMode::DepthNormals |
                  engine::DepthTextureMode::MotionVectors);
}

TEST_F(LevelFlow, AMissingStarterSettingIsLoggedWithItsObjectAndNothingBreaks) {
    struct Case {
        const char* scene;
        const char* error;
    } cases[] = {
        {R"({"objects": [{"id": "l", "name": "Loader", "components": [{"type": "GameLoader"}]}]})",
         "GameLoader on \"Loader\": _levelsHandler is not set"},
        {R"({"objects": [{"id": "s", "name": "Splash", "components": [{"type": "Splash"}]}]})",
         "Splash on \"Splash\": spalshLoading is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        test::TestEngine engine;
        engine.LoadScene(
            [&] { engine::io::LoadSceneText(c.scene, "starter.json", test::SourceDir() + "/assets"); });
        // Longer than the five seconds the splash takes to fill, so a message repeated per frame,
        // or a load at the end of the bar, would show up in the checks below.
        engine.Seconds(6.0);
        EXPECT_EQ(engine.Log().Count(c.error), 1u);
        EXPECT_EQ(SceneManager::ActiveScene().Name(), "Test");
    }
}

class SplashScreen : public test::LevelsTest {
protected:
    void BootSplash() {
        // The real splash scene, followed by levels built from the initial scene, which neither
        // count nor report a start.
        Boot({{"Splash", "assets/scenes/Splash.json"},
              {"Level 1", "levels_initial.json"},
              {"Level 2", "levels_initial.json"}});
    }
};

TEST_F(SplashScreen, FillsItsBarInFiveSecondsThenLoadsLevelOneWhenNothingIsStored) {
    BootSplash();
    auto* bar = FindObjectOfType<engine::Slider>();
    ASSERT_NE(bar, nullptr);
    e.Seconds(1.0);
    // The bar runs to 100 in five seconds, so one second gives 20.
    EXPECT_NEAR(bar->Value(), 20.0f, 1e-3f);
    // Brings the total to 4.95 s, just short of full; the last 0.05 s below completes the five
    // seconds and must bring the load.
    e.Seconds(3.95);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Splash");
    e.Seconds(0.05);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Level 1");
}

TEST_F(SplashScreen, ResumesTheStoredLevelAndStopsWithTheTimeScale) {
    Store().SetString("splash", "Level 2");
    BootSplash();
    // Set before the first frame, so none of the ten seconds reaches the bar, although that is
    // twice its filling time.
    e->SetTimeScale(0.0f);
    e.Seconds(10.0);
    EXPECT_EQ(FindObjectOfType<engine::Slider>()->Value(), 0.0f);
    e->SetTimeScale(1.0f);
    // The whole five seconds are needed from here, since the stopped time added nothing.
    e.Seconds(5.0);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Level 2");
}

// The splash is the way into the game at every start: a stored level that this build lacks would
// keep the player out for good.
TEST_F(SplashScreen, AStoredLevelThisBuildLacksStartsTheTutorialAndKeepsTheStoredName) {
    // The build list here ends at Level 2, so this name cannot be loaded.
    Store().SetString("splash", "Level 7");
    BootSplash();
    e.Seconds(5.0);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Level 1");
    EXPECT_EQ(e.Log().Count("Splash: the last level entered, \"Level 7\", is not in this build; starting \"Level 1\""),
              1u);
    EXPECT_EQ(Store().GetString("splash"), "Level 7") << "the store is only read";
}

TEST_F(SplashScreen, WithoutTheTutorialInTheBuildItIsAskedForOnce) {
    Boot({{"Splash", "assets/scenes/Splash.json"}});
    // Three seconds beyond the full bar: a request repeated on each later frame would log the
    // message many times instead of once.
    e.Seconds(8.0);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Splash");
    EXPECT_EQ(e.Log().Count("scene \"Level 1\" is not in the build list"), 1u);
}

}  // namespace
}  // namespace tf
