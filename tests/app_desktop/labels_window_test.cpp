// The points labels over the buildings, in the window under a virtual display: where the interface
// renderer placed them, what they say, and the glyphs read back from the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/desktop/interface.h"
#include "app/desktop/session.h"
#include "app_desktop/window_support.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"

namespace tf::desktop {
namespace {
using engine::Vector2;
using engine::Vector3;
using namespace test;

engine::SceneObject* Part(Building& b, const std::string& path) {
    Transform* t = b.GetTransform().Find(path.empty() ? "Indicators" : "Indicators/" + path);
    return t ? &t->GetObject() : nullptr;
}

Building* BuildingNamed(const std::string& name) {
    Building* found = nullptr;
    for (Building* b : FindObjectsOfType<Building>())
        if (b->GetObject().Name() == name) found = b;
    return found;
}

UiRect RectOf(const DrawnWidget& w) { return {w.min, w.max}; }

bool Overlap(const UiRect& a, const UiRect& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

const DrawnWidget* ShareBar(const PlaySession& s) {
    for (const DrawnWidget& w : s.Interface().Widgets())
        if (w.object->Name() == "ShareBar") return &w;
    return nullptr;
}

std::string Expected(int points) { return points < 60 ? std::to_string(points) : "MAX"; }

bool InWindow(const std::optional<Vector2>& p, const View& v) {
    return p && p->x >= 0 && p->y >= 0 && p->x <= static_cast<float>(v.width) && p->y <= static_cast<float>(v.height);
}

// The building is in view when some point of the upright from its foot to its indicators is.
bool InView(Building& b, const View& v) {
    const Vector3 foot = b.GetTransform().Position();
    const Vector3 top = Part(b, "")->GetTransform().Position();
    for (int i = 0; i <= 4; ++i)
        if (InWindow(v.WorldToScreen(foot + (top - foot) * (static_cast<float>(i) / 4.0f)), v)) return true;
    return false;
}

TEST(LabelPlacement, KeepOnScreenMovesTheLeastIntoTheFreeAreaThenClearOfPlacedLabels) {
    const UiRect free{{0, 100}, {540, 960}};
    const struct Case {
        const char* what;
        UiRect label;
        std::vector<UiRect> placed;
        Vector2 move;
    } cases[] = {
        {"inside stays", {{200, 300}, {260, 360}}, {}, {0, 0}},
        {"under the bar comes down to its edge", {{200, 40}, {260, 100}}, {}, {0, 60}},
        {"off the left edge comes in", {{-30, 300}, {30, 360}}, {}, {30, 0}},
        {"off the bottom right corner comes in", {{520, 950}, {580, 1010}}, {}, {-40, -50}},
        {"taller than the free area keeps its top in", {{0, 0}, {60, 1000}}, {}, {0, 100}},
        {"over a placed label goes up, the shorter way", {{200, 300}, {260, 360}}, {{{210, 340}, {270, 400}}}, {0, -22}},
        {"under a placed label goes down, the shorter way", {{200, 300}, {260, 360}}, {{{210, 260}, {270, 320}}}, {0, 22}},
        {"no room above: goes down", {{200, 100}, {260, 160}}, {{{210, 120}, {270, 180}}}, {0, 82}},
        {"beside a placed label stays", {{200, 300}, {260, 360}}, {{{262, 300}, {322, 360}}}, {0, 0}},
        // Between two: the gap below the upper one is too small, the next clear place is under the lower.
        {"past two placed labels", {{200, 300}, {260, 360}}, {{{200, 330}, {260, 390}}, {{200, 230}, {260, 290}}}, {0, 92}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vector2 m = KeepOnScreen(c.label, free, c.placed);
        EXPECT_FLOAT_EQ(m.x, c.move.x);
        EXPECT_FLOAT_EQ(m.y, c.move.y);
    }
    // Nowhere clear inside: the label stays where the first step put it.
    const UiRect small{{0, 100}, {540, 200}};
    const Vector2 m = KeepOnScreen({{200, 50}, {260, 110}}, small, {{{0, 100}, {540, 200}}});
    EXPECT_FLOAT_EQ(m.y, 50.0f);
}

// What every level must show, checked after `frames` frames at one window size; with `overview`, seen
// from high above the middle of the level's buildings instead of the player's camera.
void ExpectReadableLabels(const std::string& scene, int width, int height, int frames, bool overview = false) {
    SCOPED_TRACE(scene + " at " + std::to_string(width) + "x" + std::to_string(height) +
                 (overview ? " from above" : ""));
    TempDir data;
    PlaySession s(Options(data, {.scene = scene, .width = width, .height = height, .seed = 1}));
    engine::Engine::Scope scope(s.Engine());
    StepFrames(s, frames);
    if (overview) {
        Vector3 lo{1e9f}, hi{-1e9f};
        for (Building* b : FindObjectsOfType<Building>()) {
            lo = glm::min(lo, b->GetTransform().Position());
            hi = glm::max(hi, b->GetTransform().Position());
        }
        const Vector3 middle = (lo + hi) * 0.5f;
        engine::Camera* cam = engine::Camera::Main();
        ASSERT_NE(cam, nullptr);
        cam->GetTransform().SetPosition(middle + Vector3{0, 40, -40});
        cam->GetTransform().LookAt(middle);
    }
    s.Render();
    const View& v = s.LastView();
    const UiRect window{{0, 0}, {static_cast<float>(v.width), static_cast<float>(v.height)}};
    const auto inside = [&](const UiRect& r) {
        return r.min.x >= window.min.x - 0.5f && r.min.y >= window.min.y - 0.5f && r.max.x <= window.max.x + 0.5f &&
               r.max.y <= window.max.y + 0.5f;
    };

    // The share bar is among what the labels keep clear of (the Sandbox has no interface); in a wide
    // window a label may stand beside it.
    const DrawnWidget* bar = ShareBar(s);
    if (scene != "Sandbox") {
        ASSERT_NE(bar, nullptr) << "no share bar drawn";
        EXPECT_TRUE(std::any_of(s.Interface().Covered().begin(), s.Interface().Covered().end(),
                                [&](const UiRect& r) { return r.min == bar->min && r.max == bar->max; }));
    }

    std::vector<std::pair<std::string, UiRect>> boxes;  // each building's label with its slots
    int seen = 0;
    for (Building* b : FindObjectsOfType<Building>()) {
        const std::string name = b->GetObject().Name();
        engine::SceneObject* points = Part(*b, "Points");
        ASSERT_NE(points, nullptr) << name << " has no points label";
        const auto* label = points->GetComponent<engine::TextLabel>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->Text(), Expected(b->TotalPoints())) << name;
        if (!InView(*b, v)) continue;
        ++seen;
        const DrawnWidget* drawn = Drawn(s, points);
        ASSERT_NE(drawn, nullptr) << name << " is in view but its label is not drawn";
        const UiRect at = RectOf(*drawn);
        EXPECT_TRUE(inside(at)) << name << "'s label (" << at.min.x << ", " << at.min.y << ")-(" << at.max.x << ", "
                                << at.max.y << ") leaves the window";
        for (const UiRect& r : s.Interface().Covered())
            EXPECT_FALSE(Overlap(at, r)) << name << "'s label is under the screen's widget at (" << r.min.x << ", "
                                         << r.min.y << ")";
        // Over its own building: straight above the foot of its indicators, unless held in at a side.
        const auto anchor = v.WorldToScreen(Part(*b, "")->GetTransform().Position());
        const float cx = (at.min.x + at.max.x) / 2;
        const bool heldIn = at.min.x <= 0.5f || at.max.x >= window.max.x - 0.5f;
        if (anchor && !heldIn) {
            EXPECT_NEAR(cx, anchor->x, 1.0f) << name << "'s label has drifted sideways";
        }
        UiRect box = at;
        if (engine::SceneObject* slots = Part(*b, "RopeSlots"); slots && slots->ActiveInHierarchy()) {
            const DrawnWidget* row = Drawn(s, slots);
            ASSERT_NE(row, nullptr) << name;
            EXPECT_NEAR((row->min.x + row->max.x) / 2, cx, 1.0f) << name << "'s rope slots are not under its label";
            EXPECT_GT(row->min.y, (at.min.y + at.max.y) / 2) << name << "'s rope slots are not below its label";
            EXPECT_TRUE(inside(RectOf(*row))) << name << "'s rope slots leave the window";
            box = {glm::min(box.min, row->min), glm::max(box.max, row->max)};
        }
        for (const auto& [other, r] : boxes) EXPECT_FALSE(Overlap(box, r)) << name << "'s indicators overlap " << other << "'s";
        boxes.emplace_back(name, box);
    }
    EXPECT_GE(seen, 1) << "no building in view";
}

TEST(Labels, EveryBuildingInViewShowsItsPointsInsideTheWindowBelowTheBarInEveryLevel) {
    for (const char* scene : {"Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6", "Level 7", "Level 8",
                              "Sandbox", "Arena"}) {
        // While the first caption shows, and once it has gone.
        ExpectReadableLabels(scene, 540, 960, 30);
        ExpectReadableLabels(scene, 540, 960, 300);
    }
    for (const auto& [w, h] : {std::pair{1080, 1920}, std::pair{1920, 1080}, std::pair{1024, 768}})
        for (const char* scene : {"Level 1", "Level 4", "Arena"}) ExpectReadableLabels(scene, w, h, 300);
}

TEST(Labels, FromFarAboveEveryLabelStillStandsOverItsBuildingClearOfTheOthers) {
    for (const char* scene : {"Level 1", "Level 2", "Level 3", "Level 4", "Level 5", "Level 6", "Level 7", "Level 8",
                              "Arena"})
        for (const auto& [w, h] : {std::pair{540, 960}, std::pair{1920, 1080}})
            ExpectReadableLabels(scene, w, h, 300, true);
}

// The label's letters as drawn: the near-white pixels inside its rectangle, relative to its corner.
std::set<std::pair<int, int>> Glyphs(const Picture& p, const DrawnWidget& w) {
    std::set<std::pair<int, int>> out;
    for (int y = std::max(0, static_cast<int>(w.min.y)); y < std::min(p.height, static_cast<int>(w.max.y)); ++y)
        for (int x = std::max(0, static_cast<int>(w.min.x)); x < std::min(p.width, static_cast<int>(w.max.x)); ++x) {
            const std::uint8_t* c = p.At(x, y);
            if (c[0] > 230 && c[1] > 230 && c[2] > 230) out.emplace(x - static_cast<int>(w.min.x), y - static_cast<int>(w.min.y));
        }
    return out;
}

int Height(const std::set<std::pair<int, int>>& glyphs) {
    int lo = 1 << 20, hi = -1;
    for (const auto& [x, y] : glyphs) lo = std::min(lo, y), hi = std::max(hi, y);
    return hi >= lo ? hi - lo + 1 : 0;
}

struct Shot {
    std::set<std::pair<int, int>> glyphs;
    int dark = 0;  // outline pixels around them
};

TEST(Labels, TheDigitsOnScreenFollowThePointsAndMaxShowsSmaller) {
    TempDir data;
    PlaySession s(Options(data, {.scene = "Level 2", .seed = 1}));
    engine::Engine::Scope scope(s.Engine());
    StepFrames(s, 300);
    Building* middle = BuildingNamed("Middle");
    ASSERT_NE(middle, nullptr);
    // A still camera straight in front of the building, its label in the middle of the window.
    engine::Camera* cam = engine::Camera::Main();
    ASSERT_NE(cam, nullptr);
    const Vector3 over = Part(*middle, "")->GetTransform().Position();
    const auto shoot = [&](int points) {
        middle->CapturingSystem().DecreaseEnergy(60);
        middle->CapturingSystem().IncreseEnergy(points);
        cam->GetTransform().SetPosition(over + Vector3{0, 2, -12});
        cam->GetTransform().LookAt(over);
        s.Render();
        const Picture p = s.ReadPixels();
        const DrawnWidget* w = Drawn(s, Part(*middle, "Points"));
        EXPECT_NE(w, nullptr);
        if (!w) return Shot{};
        Shot shot{Glyphs(p, *w), 0};
        for (int y = static_cast<int>(w->min.y); y < static_cast<int>(w->max.y); ++y)
            for (int x = static_cast<int>(w->min.x); x < static_cast<int>(w->max.x); ++x)
                if (const std::uint8_t* c = p.At(x, y); c[0] < 30 && c[1] < 30 && c[2] < 40) ++shot.dark;
        return shot;
    };
    const Shot seven = shoot(7), fortyTwo = shoot(42), sevenAgain = shoot(7), max = shoot(60), back = shoot(42);
    EXPECT_GT(seven.glyphs.size(), 20u) << "no letters drawn";
    EXPECT_GT(seven.dark, static_cast<int>(seven.glyphs.size())) << "no dark edge round the letters";
    EXPECT_EQ(seven.glyphs, sevenAgain.glyphs) << "the same number draws the same glyphs";
    EXPECT_NE(seven.glyphs, fortyTwo.glyphs);
    EXPECT_GT(fortyTwo.glyphs.size(), seven.glyphs.size()) << "two digits cover more than one";
    EXPECT_EQ(back.glyphs, fortyTwo.glyphs) << "back below the maximum, the number in its own size again";
    // "MAX" in a font 1.6 times smaller: its letters are shorter than the digits.
    EXPECT_NE(max.glyphs, fortyTwo.glyphs);
    EXPECT_NEAR(static_cast<float>(Height(max.glyphs)), Height(fortyTwo.glyphs) / 1.6f, 3.0f);
}

TEST(Labels, ALabelAboveTheWindowComesDownUnderTheBarAndOneOutOfViewStaysAway) {
    TempDir data;
    PlaySession s(Options(data, {.scene = "Level 2", .seed = 1}));
    engine::Engine::Scope scope(s.Engine());
    StepFrames(s, 300);
    Building* middle = BuildingNamed("Middle");
    ASSERT_NE(middle, nullptr);
    engine::Camera* cam = engine::Camera::Main();
    ASSERT_NE(cam, nullptr);
    const Vector3 foot = middle->GetTransform().Position();

    // Low and close, looking level: the foot is in view, the indicators above the top edge (in the plain
    // 50° field; the tall window's widening would bring them back into view).
    cam->SetMinHorizontalFieldOfView(0.0f);
    cam->GetTransform().SetPosition(foot + Vector3{0, 0.5f, -7});
    cam->GetTransform().LookAt(foot + Vector3{0, 0.5f, 0});
    s.Render();
    const auto natural = s.LastView().WorldToScreen(Part(*middle, "")->GetTransform().Position());
    ASSERT_TRUE(natural);
    const DrawnWidget* bar = ShareBar(s);
    ASSERT_NE(bar, nullptr);
    ASSERT_LT(natural->y, bar->max.y) << "the set-up should put the label under the bar";
    const DrawnWidget* w = Drawn(s, Part(*middle, "Points"));
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->min.y, bar->max.y);
    EXPECT_LT(w->min.y, bar->max.y + 4.0f) << "brought down only as far as needed";
    EXPECT_NEAR((w->min.x + w->max.x) / 2, natural->x, 1.0f) << "straight down";

    // Turned away: the building is out of view, and its label is not pinned to an edge.
    cam->GetTransform().LookAt(foot + Vector3{-40, 0.5f, -7});
    s.Render();
    ASSERT_FALSE(InView(*middle, s.LastView()));
    if (const DrawnWidget* gone = Drawn(s, Part(*middle, "Points"))) {
        EXPECT_TRUE(gone->max.x < 0 || gone->min.x > 540 || gone->max.y < 0 || gone->min.y > 960)
            << "a label for a building out of view is drawn at (" << gone->min.x << ", " << gone->min.y << ")";
    }
}

}  // namespace
}  // namespace tf::desktop
