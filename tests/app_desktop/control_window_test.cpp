// The window's controls under a virtual display: the seed a play takes, the keys, the view of the figure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/run/cli.h"
#include "app/desktop/session.h"
#include "app_desktop/window_support.h"
#include "carrying/rope_handler.h"
#include "feedback/off_screen_arrow.h"
#include "platform/core/engine.h"
#include "platform/ui/input.h"
#include "player/player.h"

namespace tf::desktop {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using engine::Vector3;
using namespace test;

// The "seed" of every line of the analytics file, in order; 0 for a line without one.
std::vector<std::uint64_t> AnalyticsSeeds(const fs::path& dataDir) {
    std::vector<std::uint64_t> out;
    std::ifstream in(dataDir / "analytics.jsonl");
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line);
        out.push_back(j.contains("seed") ? j["seed"].get<std::uint64_t>() : 0);
    }
    return out;
}

TEST(PlaySeed, WithoutASeedEachPlayDrawsItsOwnAndSaysItOnStandardErrorAndInTheAnalytics) {
    EXPECT_EQ(ChooseSeed(42), 42u);
    EXPECT_EQ(ChooseSeed(0), 0u);

    TempDir data;
    std::vector<std::uint64_t> seeds;
    for (int play = 0; play < 2; ++play) {
        PlayOptions o = Options(data, {.scene = "Level 1"});
        testing::internal::CaptureStderr();
        std::uint64_t seed = 0;
        {
            PlaySession s(o);
            StepFrames(s, 1);
            s.Quit();
            seed = s.Seed();
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_THAT(err, HasSubstr(fmt::format("seed {} (--seed {} plays this match again)", seed, seed)));
        seeds.push_back(seed);
    }
    EXPECT_NE(seeds[0], seeds[1]);

    // Asked for, the seed is the one taken.
    PlayOptions o = Options(data, {.scene = "Level 1", .seed = 12345678901234ull});
    {
        PlaySession s(o);
        EXPECT_EQ(s.Seed(), 12345678901234ull);
        StepFrames(s, 1);
        s.Quit();
    }
    // Every record of each play carries that play's seed, in the order the plays ran.
    const std::vector<std::uint64_t> lines = AnalyticsSeeds(data.Path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), seeds[0]);
    EXPECT_EQ(lines.back(), 12345678901234ull);
    std::vector<std::uint64_t> runs;
    for (std::uint64_t s : lines)
        if (runs.empty() || runs.back() != s) runs.push_back(s);
    EXPECT_EQ(runs, (std::vector<std::uint64_t>{seeds[0], seeds[1], 12345678901234ull}));
}

TEST(PlaySeed, TheCommandLineRefusesASeedThatIsNotAWholeNumberFromZero) {
    for (const char* bad : {"-1", "1.5", "18446744073709551616"}) {
        std::ostringstream out, err;
        EXPECT_EQ(app::RunCommandLine({"play", "--frames", "1", "--seed", bad}, out, err), 2) << bad;
        EXPECT_THAT(err.str(), HasSubstr("--seed: ")) << bad;
        EXPECT_THAT(err.str(), HasSubstr("a whole number from 0 to 18446744073709551615")) << bad;
    }
}

void PushKey(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// Steps frames with a key held, noting whether the pointer ever went down meanwhile.
bool HoldKey(PlaySession& s, SDL_Scancode code, int frames) {
    PushKey(code, true);
    bool pressed = false;
    for (int i = 0; i < frames; ++i) {
        s.PollEvents();
        s.Step(1.0 / 60.0);
        engine::Engine::Scope scope(s.Engine());
        pressed = pressed || s.Engine().Get<engine::InputSystem>().State().pointerHeld;
    }
    PushKey(code, false);
    return pressed;
}

Vector3 FigureAt(PlaySession& s) {
    engine::Engine::Scope scope(s.Engine());
    return engine::FindObjectOfType<Player>()->GetTransform().Position();
}

TEST(Controls, KeysAloneWalkTheFigureUpToHomesWallWhereItStaysInViewAndTheWayToTheNextStepIsShown) {
    TempDir data;
    PlaySession s(Options(data, {.scene = "Level 1", .seed = 1}));
    StepFrames(s, 2);
    const Vector3 start = FigureAt(s);
    ASSERT_NEAR(start.z, -8.0f, 0.05f);

    // Straight up from the start: through the pick-up socket into Home, whose wall stops the figure.
    EXPECT_FALSE(HoldKey(s, SDL_SCANCODE_W, 120)) << "a key never presses the pointer";
    StepFrames(s, 1);
    Vector3 at = FigureAt(s);
    EXPECT_NEAR(at.x, 0.0f, 0.05f);
    EXPECT_NEAR(at.z, -1.55f, 0.1f) << "Home's wall is at -1.2, the figure 0.35 thick";
    // Nothing moves without a key.
    StepFrames(s, 30);
    EXPECT_NEAR(FigureAt(s).z, at.z, 0.02f);

    // Back down into the pick-up socket and wait there for the cable.
    HoldKey(s, SDL_SCANCODE_DOWN, 18);
    StepFrames(s, 90);
    at = FigureAt(s);
    EXPECT_LT(at.z, -2.3f);
    {
        engine::Engine::Scope scope(s.Engine());
        ASSERT_TRUE(engine::FindObjectOfType<Player>()->RopeHandler()->HasRope());
    }
    s.Render();
    const Picture p = s.ReadPixels();
    // The figure stands in the lower part of the screen with Home ahead of it.
    const auto feet = s.LastView().WorldToScreen(at);
    const auto home = s.LastView().WorldToScreen({0, 1, 0});
    ASSERT_TRUE(feet && home);
    EXPECT_GT(feet->y, p.height * 0.6f);
    EXPECT_LT(feet->y, p.height * 0.9f);
    EXPECT_LT(home->y, feet->y);
    // Middle, where the cable goes, is off this narrow screen: the pointer beside the figure shows the way
    // in the tutorial arrows' yellow.
    engine::Engine::Scope scope(s.Engine());
    const auto* pointer = engine::FindObjectOfType<OffScreenArrow>();
    ASSERT_TRUE(pointer && pointer->IsPointing());
    EXPECT_GT(pointer->GetTransform().Position().x, at.x + 1.0f);  // toward Middle, to the east
    const auto mark = s.LastView().WorldToScreen(pointer->GetTransform().Position() + Vector3(0, 0.35f, 0));
    ASSERT_TRUE(mark);
    const int yellow = CountAround(
        p, *mark, 20, [](const std::uint8_t* c) { return c[0] > 180 && c[1] > 140 && c[2] < 90; });
    EXPECT_GT(yellow, 100) << "the pointer is drawn where it stands";
}

}  // namespace
}  // namespace tf::desktop
