/*
 * Checks the indicators over a building: the points dial, the points label and the rope slots with
 * their outlines and circles. The tests change a building through its energy system or its rope
 * list and then read the widgets at once, since the indicators update inside those calls and no
 * further frame is stepped. Where a capture passes through several states, a listener on
 * PointsChanged records what the widgets show at each notification. The dial's range is also
 * tested alone, as a plain function that needs no scene.
 */
#include <array>
#include <string>

#include <gtest/gtest.h>

#include "app/run/types.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/io/loader.h"
#include "platform/ui/widgets.h"
#include "presentation/building_indicators.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// tests/scenes/building_indicators.json after one frame.
class BuildingIndicators : public ::testing::Test {
protected:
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

    // Paths start below the building's Indicators child. A path that does not exist gives null,
    // but the helpers that call this dereference the result directly, so they rely on the scene
    // having those children.
    static engine::Image* Part(Building& b, const std::string& path) {
        Transform* t = b.GetTransform().Find("Indicators/" + path);
        return t ? t->GetObject().GetComponent<engine::Image>() : nullptr;
    }
    static engine::Image& Dial(Building& b) { return *Part(b, "Dial"); }
    static engine::TextLabel& Label(Building& b) {
        return *b.GetTransform().Find("Indicators/Points")->GetObject().GetComponent<engine::TextLabel>();
    }
    static bool OutlineShown(Building& b, int i) {
        return Part(b, "RopeSlots/Outline" + std::to_string(i))->GetObject().ActiveSelf();
    }
    static float CircleAlpha(Building& b, int i) {
        const std::string n = std::to_string(i);
        // A circle repeats the index of its outline, as in RopeSlots/Outline2/Circle2.
        return Part(b, "RopeSlots/Outline" + n + "/Circle" + n)->GetColor().a;
    }
    // Ordered by slot index, so {1, 1, 0} means that circle 2 is the empty one.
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

TEST_F(BuildingIndicators, TheDialFillsWithThePointsOutOfTheLevelsStrongestStart) {
    // Every building here starts with 30: a full dial stands for 30 points, more stays full.
    EXPECT_FLOAT_EQ(Dial(*three).FillAmount(), 1.0f);
    // 30 - 15 leaves 15 points, and 15 / 30 is half a dial.
    three->CapturingSystem().DecreaseEnergy(15);
    EXPECT_FLOAT_EQ(Dial(*three).FillAmount(), 0.5f);
    // 15 + 45 makes 60 points, twice the range of 30, so the fraction of 2 has to be cut to 1.
    three->CapturingSystem().ApplyEnergy(45, *first);
    EXPECT_FLOAT_EQ(Dial(*three).FillAmount(), 1.0f);
    three->CapturingSystem().DecreaseEnergy(60);
    EXPECT_FLOAT_EQ(Dial(*three).FillAmount(), 0.0f);
    three->CapturingSystem().IncreseEnergy(1);
    EXPECT_FLOAT_EQ(Dial(*three).FillAmount(), 1.0f / 30.0f);
}

// The range is the largest start, cut to the maximum passed in. When no start is above 0 it falls
// back to that maximum rather than to 1, so the dial never gets a range of zero to divide by.
TEST(PointsDialRange, IsTheMostPointsAnyBuildingStartsWithWithinOneToTheMaximum) {
    const struct Case {
        const char* what;
        std::vector<int> starts;
        int range;
    } cases[] = {
        {"the strongest start", {2, 8, 30, 8}, 30},
        {"a start at the maximum", {60, 2, 3}, 60},
        {"a single point", {1}, 1},
        {"a scene value above the maximum", {90, 4}, 60},
        {"a negative scene value is passed over", {-5, 3}, 3},
        {"nobody starts above 0", {0, 0}, 60},
        {"no buildings", {}, 60},
    };
    for (const Case& c : cases) EXPECT_EQ(PointsCounter::DialRange(c.starts, 60), c.range) << c.what;
}

TEST_F(BuildingIndicators, TheLabelShowsTheNumberBelowTheMaximumAndMaxInASmallerFontAtIt) {
    engine::TextLabel& label = Label(*three);
    // Read before the steps, because reaching the maximum changes the size on the label itself.
    const float initial = label.FontSize();
    EXPECT_EQ(label.Text(), "30") << "written before the first frame";
    const struct Step {
        const char* what;
        int energy;  // friendly when positive, taken away when negative
        const char* text;
        float size;
    } steps[] = {
        {"below the maximum", 29, "59", initial},
        {"at the maximum", 1, "MAX", initial / 1.6f},
        {"still full: made smaller only once", 5, "MAX", initial / 1.6f},
        {"back below", -1, "59", initial},
        {"and full again", 1, "MAX", initial / 1.6f},
        {"down to 0", -60, "0", initial},
    };
    // The steps build on each other from 30 points: 59, 60, still 60 because the extra 5 are cut
    // off, 59, 60 and 0. If the font shrank at each update while full, the third step would give
    // initial / 2.56 instead of initial / 1.6.
    for (const Step& st : steps) {
        if (st.energy > 0) three->CapturingSystem().ApplyEnergy(st.energy, *first);
        else three->CapturingSystem().DecreaseEnergy(-st.energy);
        EXPECT_EQ(label.Text(), st.text) << st.what;
        EXPECT_FLOAT_EQ(label.FontSize(), st.size) << st.what;
    }
    // A capture: the label passes through 0 and shows the capturer's first point.
    std::vector<std::string> seen;
    // This listener must run after the label's own update; otherwise it would record the text from
    // before each change.
    auto watch = two->CapturingSystem().PointsChanged.Subscribe([&](int) { seen.push_back(Label(*two).Text()); });
    // Two holds 30, so 40 is 10 more than a capture needs. The surplus is not carried over: the
    // points go to 0 and then to 1.
    two->CapturingSystem().ApplyEnergy(40, *first);
    EXPECT_EQ(seen, (std::vector<std::string>{"0", "1"}));
}

TEST_F(BuildingIndicators, TheDialIsDarkerForEachTeamAsItsIdAsksWithHueKeptAndFullAlpha) {
    // Pure red has value 1: only the value changes.
    const struct {
        Building* building;
        float value;
    } cases[] = {{three, 1.0f / 1.2f}, {two, 1.0f / 1.2f / 1.4f}, {tri, 1.0f / 1.2f / 1.3f}};
    // The expected reds are about 0.833, 0.595 and 0.641. All three are divided by 1.2, and those
    // of Two and Tri once more by a factor that goes with the team's id.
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
    auto watch = three->CapturingSystem().PointsChanged.Subscribe([&](int) {
        seen.emplace_back(Dial(*three).FillAmount(), Dial(*three).GetColor().r);
    });
    // 30 against 30 empties Three exactly, which gives two notifications: 0 points, then the
    // capturer's first point.
    three->CapturingSystem().ApplyEnergy(30, *second);
    ASSERT_EQ(three->TeamId(), TeamId::Second);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FLOAT_EQ(seen[0].first, 0.0f);
    EXPECT_NEAR(seen[0].second, 1.0f / 1.2f, 1e-6f) << "empty in the old team's shade";
    EXPECT_FLOAT_EQ(seen[1].first, 1.0f / 30.0f);
    // The shade must drop from about 0.833 to 0.595 before the second notification reaches this
    // listener. If the dial were repainted later, the new team's point would appear in the old
    // shade.
    EXPECT_NEAR(seen[1].second, 1.0f / 1.2f / 1.4f, 1e-6f);
}

TEST_F(BuildingIndicators, OutlinesFollowTheRopeMaximumAtEachEnergyCheck) {
    ASSERT_EQ(three->MaxPickUpedRopes(), 3);
    ASSERT_EQ(two->MaxPickUpedRopes(), 2);
    // Every slot set the other way round first, so that only the energy check can put them right.
    auto show = [](Building& b, int i, bool shown) {
        Part(b, "RopeSlots/Outline" + std::to_string(i))->GetObject().SetActive(shown);
    };
    for (int i = 0; i < 3; ++i) show(*three, i, false);
    show(*two, 0, true);
    show(*two, 1, false);
    show(*two, 2, false);
    // Production alone has to trigger the check; no rope is added or removed in this test.
    three->CapturingSystem().IncreseEnergy(1);
    two->CapturingSystem().IncreseEnergy(1);
    EXPECT_TRUE(OutlineShown(*three, 0) && OutlineShown(*three, 1) && OutlineShown(*three, 2));
    // With a maximum of 2, the check switches slot 0 off and slot 1 on and does not touch slot 2.
    EXPECT_FALSE(OutlineShown(*two, 0)) << "slot 0 is the one switched off";
    EXPECT_TRUE(OutlineShown(*two, 1));
    EXPECT_FALSE(OutlineShown(*two, 2)) << "keeps the state it had";
    // Slot 2 was off in the first round. Repeating the check with it on shows that either state is
    // left alone, not that the slot is forced off.
    show(*two, 2, true);
    two->CapturingSystem().IncreseEnergy(1);
    EXPECT_TRUE(OutlineShown(*two, 2)) << "keeps the state it had";
}

TEST_F(BuildingIndicators, FilledCirclesShowTheRopesStillToTake) {
    using A = std::array<float, 3>;
    EXPECT_EQ(Alphas(*three), (A{1, 1, 1}));
    three->AddPickedRope(ropes[0]);
    // One of three ropes is taken, so two circles stay filled; they empty from the highest index
    // down.
    EXPECT_EQ(Alphas(*three), (A{1, 1, 0}));
    three->AddPickedRope(ropes[1]);
    EXPECT_EQ(Alphas(*three), (A{1, 0, 0}));
    three->AddPickedRope(ropes[2]);
    EXPECT_EQ(Alphas(*three), (A{0, 0, 0}));
    three->OnRopeRemoved(*ropes[2]);
    EXPECT_EQ(Alphas(*three), (A{1, 0, 0}));
    // The ropes leave in a different order from the one they came in. The circles follow the
    // number still listed, not which rope went.
    three->OnRopeRemoved(*ropes[0]);
    three->OnRopeRemoved(*ropes[1]);
    EXPECT_EQ(Alphas(*three), (A{1, 1, 1}));
}

TEST_F(BuildingIndicators, AChangeOfHandsShowsEveryCircleInTheNewColourWhateverIsTaken) {
    three->AddPickedRope(ropes[0]);
    three->AddPickedRope(ropes[1]);
    // Two taken ropes have left the alphas at 1, 0, 0. The capture repaints all three circles
    // without looking at the count, so the two empty ones become visible again at an alpha of
    // about 0.784.
    three->CapturingSystem().ApplyEnergy(30, *green);
    ASSERT_EQ(three->TeamId(), TeamId::Fourth);
    EXPECT_EQ(three->PickUpedRopesCount(), 2) << "the ropes are still listed while they fall";
    for (int i = 0; i < 3; ++i) {
        const Color c = Part(*three, "RopeSlots/Outline" + std::to_string(i) + "/Circle" + std::to_string(i))->GetColor();
        EXPECT_EQ(c, Color(green->Color())) << i;  // the team's own alpha, 200 / 255
    }
}

}  // namespace
}  // namespace tf::test
