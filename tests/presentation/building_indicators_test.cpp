/*
 * Checks the indicators above a building: a dial for its points, outlines for the ropes it may
 * take and circles for those still free. The fixture loads a scene with three buildings of
 * different teams and finds the images by path under each building. Tests change points or picked
 * ropes and read the images straight away, with no frame in between, so the indicators must update
 * inside the call that changes the building.
 */
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "app/types.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/io/loader.h"
#include "platform/ui/widgets.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// tests/scenes/building_indicators.json after one frame.
class BuildingIndicators : public ::testing::Test {
protected:
    // Types are registered before loading because the scene file names them. The final frame lets
    // the scene's components start, so the tests meet indicators that already show the initial
    // state.
    void SetUp() override {
        app::RegisterAllTypes();
        e.LoadScene([] {
            io::LoadSceneFile(SourceDir() + "/tests/scenes/building_indicators.json", SourceDir() + "/assets");
        });
        three = Named<Building>("Three");
        two = Named<Building>("Two");
        tri = Named<Building>("Tri");
        first = Named<Team>("First");
        second = Named<Team>("Second");
        green = Named<Team>("Green");
        ropes = {Named<Rope>("Rope0"), Named<Rope>("Rope1"), Named<Rope>("Rope2")};
        ASSERT_TRUE(three && two && tri && first && second && green && ropes[0] && ropes[1] && ropes[2]);
        e.Frames(1);
    }

    // Gives null both for a path that does not exist and for an object without an Image. The
    // helpers below dereference the result, so they need paths that the scene really has.
    static engine::Image* Part(Building& b, const std::string& path) {
        Transform* t = b.GetTransform().Find("Indicators/" + path);
        return t ? t->GetObject().GetComponent<engine::Image>() : nullptr;
    }
    static engine::Image& Dial(Building& b) { return *Part(b, "Points/Dial"); }
    static bool OutlineShown(Building& b, int i) {
        return Part(b, "RopeSlots/Outline" + std::to_string(i))->GetObject().ActiveSelf();
    }
    // Each circle is nested in the outline of the same number, so slot 1 is
    // "RopeSlots/Outline1/Circle1". An alpha of 0 means the circle is not shown as filled.
    static float CircleAlpha(Building& b, int i) {
        const std::string n = std::to_string(i);
        return Part(b, "RopeSlots/Outline" + n + "/Circle" + n)->GetColor().a;
    }
    static std::array<float, 3> Alphas(Building& b) { return {CircleAlpha(b, 0), CircleAlpha(b, 1), CircleAlpha(b, 2)}; }

    TestEngine e;
    Building* three = nullptr;
    Building* two = nullptr;
    Building* tri = nullptr;
    Team* first = nullptr;
    Team* second = nullptr;
    Team* green = nullptr;
    std::array<Rope*, 3> ropes{};
};

TEST_F(BuildingIndicators, TheDialFillsWithThePointsOutOfSixty) {
    // Three starts with 30 points, and 30 / 60 = 0.5. Its own team's 30 more fill the dial, a
    // decrease of 60 empties it, and a single point gives 1 / 60.
    EXPECT_FLOAT_EQ(Dial(*three).FillAmount(), 0.5f);
    three->CapturingSystem().ApplyEnergy(30, *first);
    EXPECT_FLOAT_EQ(Dial(*three).FillAmount(), 1.0f);
    three->CapturingSystem().DecreaseEnergy(60);
    EXPECT_FLOAT_EQ(Dial(*three).FillAmount(), 0.0f);
    three->CapturingSystem().IncreseEnergy(1);
    EXPECT_FLOAT_EQ(Dial(*three).FillAmount(), 1.0f / 60.0f);
}

TEST_F(BuildingIndicators, TheDialIsDarkerForEachTeamAsItsIdAsksWithHueKeptAndFullAlpha) {
    // Pure red has value 1: only the value changes.
    const struct {
        Building* building;
        float value;
    } cases[] = {{three, 1.0f / 1.2f}, {two, 1.0f / 1.2f / 1.4f}, {tri, 1.0f / 1.2f / 1.3f}};
    // The team colour is divided by 1.2 on every dial, and on two of them by a further factor:
    // about 0.833 for Three, 0.833 / 1.4 = 0.595 for Two and 0.833 / 1.3 = 0.641 for Tri. Green
    // and blue staying at 0 show that hue and saturation are untouched.
    for (const auto& c : cases) {
        const Color shade = Dial(*c.building).GetColor();
        EXPECT_NEAR(shade.r, c.value, 1e-6f) << c.building->GetObject().Name();
        EXPECT_FLOAT_EQ(shade.g, 0.0f);
        EXPECT_FLOAT_EQ(shade.b, 0.0f);
        EXPECT_FLOAT_EQ(shade.a, 1.0f);
    }
}

TEST_F(BuildingIndicators, ACaptureShowsTheNewTeamsShadeAtOnePoint) {
    std::vector<std::pair<float, float>> seen;  // (fill, red) at every change
    // The handler reads the dial while the change is being announced, so it sees what the player
    // would see at each step and not just the end result. This relies on the dial having handled
    // the same change before this later subscriber is called.
    auto watch = three->CapturingSystem().PointsChanged.Subscribe([&](int) {
        seen.emplace_back(Dial(*three).FillAmount(), Dial(*three).GetColor().r);
    });
    // 30 energy against 30 points gives two changes: down to 0 while the old team still holds the
    // building, then up to 1 for the new one. Shade and fill must switch together at the second,
    // never the new shade on the old fill.
    three->CapturingSystem().ApplyEnergy(30, *second);
    ASSERT_EQ(three->TeamId(), TeamId::Second);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FLOAT_EQ(seen[0].first, 0.0f);
    EXPECT_NEAR(seen[0].second, 1.0f / 1.2f, 1e-6f) << "empty in the old team's shade";
    EXPECT_FLOAT_EQ(seen[1].first, 1.0f / 60.0f);
    EXPECT_NEAR(seen[1].second, 1.0f / 1.2f / 1.4f, 1e-6f);
}

TEST_F(BuildingIndicators, OutlinesFollowTheRopeMaximumAtEachEnergyCheck) {
    ASSERT_EQ(three->MaxPickUpedRopes(), 3);
    ASSERT_EQ(two->MaxPickUpedRopes(), 2);
    // The outlines are set when the energy changes, so each building gets a point just to bring
    // that about.
    three->CapturingSystem().IncreseEnergy(1);
    two->CapturingSystem().IncreseEnergy(1);
    EXPECT_TRUE(OutlineShown(*three, 0) && OutlineShown(*three, 1) && OutlineShown(*three, 2));
    EXPECT_FALSE(OutlineShown(*two, 0)) << "slot 0 is the one switched off";
    EXPECT_TRUE(OutlineShown(*two, 1));
    EXPECT_FALSE(OutlineShown(*two, 2)) << "keeps the state the scene gave it";
}

TEST_F(BuildingIndicators, FilledCirclesShowTheRopesStillToTake) {
    using A = std::array<float, 3>;
    // The circles show a count and not particular ropes: with n ropes taken out of 3, circle i is
    // filled while i < 3 - n. One taken gives 1, 1, 0 and two give 1, 0, 0.
    EXPECT_EQ(Alphas(*three), (A{1, 1, 1}));
    three->AddPickedRope(ropes[0]);
    EXPECT_EQ(Alphas(*three), (A{1, 1, 0}));
    three->AddPickedRope(ropes[1]);
    EXPECT_EQ(Alphas(*three), (A{1, 0, 0}));
    three->AddPickedRope(ropes[2]);
    EXPECT_EQ(Alphas(*three), (A{0, 0, 0}));
    three->OnRopeRemoved(*ropes[2]);
    EXPECT_EQ(Alphas(*three), (A{1, 0, 0}));
    // Ropes leave in another order than they came, and still all circles end up filled.
    three->OnRopeRemoved(*ropes[0]);
    three->OnRopeRemoved(*ropes[1]);
    EXPECT_EQ(Alphas(*three), (A{1, 1, 1}));
}

TEST_F(BuildingIndicators, AChangeOfHandsShowsEveryCircleInTheNewColourWhateverIsTaken) {
    // Two taken ropes leave circles 1 and 2 at alpha 0, so a capture that only recoloured them and
    // kept their alpha would fail below.
    three->AddPickedRope(ropes[0]);
    three->AddPickedRope(ropes[1]);
    three->CapturingSystem().ApplyEnergy(30, *green);
    ASSERT_EQ(three->TeamId(), TeamId::Fourth);
    EXPECT_EQ(three->PickUpedRopesCount(), 2) << "the ropes are still listed while they fall";
    for (int i = 0; i < 3; ++i) {
        // The whole colour is compared, alpha included, which shows that the new colour overwrites
        // the hidden state of taken slots.
        const Color c = Part(*three, "RopeSlots/Outline" + std::to_string(i) + "/Circle" + std::to_string(i))->GetColor();
        EXPECT_EQ(c, Color(green->Color())) << i;  // the team's own alpha, 200 / 255
    }
}

}  // namespace
}  // namespace tf::test
