/*
 * Checks the bar that divides its width among teams by their share of the points. Each test
 * registers a template texture, loads a scene with three teams and a bar, has the bar make its
 * working copy and then colours it. The results are read as pixels from the image on show, as the
 * teams' points, which colouring may lower, and as write and upload counts. A second, plain
 * painter in one test serves as the reference for repeated redraws.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "match/match_engine.h"
#include "platform/render/assets.h"
#include "presentation/multi_color_slider.h"

namespace tf {
namespace {

using engine::Color32;
using engine::Texture2D;
using test::MatchEngine;
using test::Named;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr Color32 kTemplate{220, 220, 220, 255};
// Transparent, yet with colour bytes other than 0, so a write that changed the colour and left the
// alpha alone would still be noticed.
constexpr Color32 kClear{9, 9, 9, 0};
// The same bytes as the teams' colours in the scene below; pixels are matched exactly, so the two
// must be changed together.
constexpr Color32 kA{200, 0, 0, 255}, kB{0, 200, 0, 255}, kC{0, 0, 200, 255};

// Three teams and a bar over the template "BarTemplate"; the test registers that texture first.
constexpr std::string_view kScene = R"({"objects": [
  {"id": "a", "name": "A", "components": [{"type": "Team", "_color": [200, 0, 0, 255], "_teamId": "First"}]},
  {"id": "b", "name": "B", "components": [{"type": "Team", "_color": [0, 200, 0, 255], "_teamId": "Second"}]},
  {"id": "c", "name": "C", "components": [{"type": "Team", "_color": [0, 0, 200, 255], "_teamId": "Third"}]},
  {"id": "bar", "name": "Bar", "components": [
    {"type": "Image"},
    {"type": "MultiColorSlider", "_image": "@bar/Image", "_sprite": "texture:BarTemplate"}]}
]})";

struct Bar {
    MatchEngine e;
    std::shared_ptr<Texture2D> source;
    MultiColorSlider* bar = nullptr;
    std::vector<Team*> teams;

    // A template `width` x 3 of opaque grey, with `clear` pixels (x, y) transparent.
    explicit Bar(int width, const std::vector<std::pair<int, int>>& clear = {}) {
        // Set up in a fixed order: the texture is registered before the scene loads, because the
        // bar's sprite refers to it by name, and the blank copy is made before anything is
        // coloured.
        source = std::make_shared<Texture2D>(width, 3, "BarTemplate");
        source->Fill(kTemplate);
        for (auto [x, y] : clear) source->SetPixel(x, y, kClear);
        e->Get<engine::RenderAssets>().Add("BarTemplate", source);
        e.Load(kScene);
        bar = FindObjectOfType<MultiColorSlider>();
        bar->CreateBlank();
        teams = {Named<Team>("A"), Named<Team>("B"), Named<Team>("C")};
    }
    // Colours the first `points.size()` teams after giving them these points.
    void Colorize(const std::vector<float>& points) {
        // Colouring may take points from the teams, so they are set anew on every call and a
        // deduction does not carry over to the next. At most three values fit, one for each team
        // in the scene.
        std::vector<Team*> list;
        for (std::size_t i = 0; i < points.size(); ++i) {
            teams[i]->SetPoint(points[i]);
            list.push_back(teams[i]);
        }
        bar->Colorize(list);
    }
    // Goes through the Image and not through the bar, so tests look at the texture that is really
    // displayed.
    const Texture2D& Shown() const { return *FindObjectOfType<engine::Image>()->GetSprite()->Texture(); }
    // Row `y` as runs "a 0-101": a, b, c the teams, '.' the template, '_' a transparent pixel.
    std::vector<std::string> Runs(int y) const {
        // Run-length coding of one row: a run is closed at x - 1 as soon as the letter changes, so
        // pixels a a b b give "a 0-1" and "b 2-3". A colour outside the known five becomes '?',
        // which makes a blended or damaged pixel stand out in the failure text.
        const Texture2D& t = Shown();
        std::vector<std::string> runs;
        char last = 0;
        int from = 0;
        auto close = [&](int to) {
            if (last) runs.push_back(fmt::format("{} {}-{}", last, from, to));
        };
        for (int x = 0; x < t.Width(); ++x) {
            const Color32 p = t.GetPixel(x, y);
            const char c = p == kA          ? 'a'
                           : p == kB        ? 'b'
                           : p == kC        ? 'c'
                           : p == kTemplate ? '.'
                           : p == kClear    ? '_'
                                            : '?';
            if (c != last) {
                close(x - 1);
                last = c;
                from = x;
            }
        }
        // The last run meets no change of letter, so it has to be closed here.
        close(t.Width() - 1);
        return runs;
    }
    std::vector<float> Points(std::size_t n) const {
        std::vector<float> p;
        for (std::size_t i = 0; i < n; ++i) p.push_back(teams[i]->Points());
        return p;
    }
};

TEST(ShareBar, SharesAreRoundedUpAndAnExcessIsTakenFromTheTeamsThatPassAHundred) {
    struct Case {
        const char* name;
        int width;
        std::vector<float> points;
        std::vector<std::string> runs;
        std::vector<float> after;  // points for the rest of the frame
    };
    // Three teams of 20 each have a share of 33.3, rounded up to 34. The sum reaches 102 at the
    // third, which is cut to 32 and loses a point. On 256 columns a block of 34 is 34 * 256 / 100
    // = 87 wide and the last one 32 * 256 / 100 = 81, both rounded down; it starts at 174 and ends
    // at 254, leaving column 255 over.
    const Case cases[] = {
        {"three equal teams on 300", 300, {20, 20, 20}, {"a 0-101", "b 102-203", "c 204-299"}, {20, 20, 19}},
        // The last column is covered by nobody and keeps the template's colour.
        {"three equal teams on 256",
         256,
         {20, 20, 20},
         {"a 0-86", "b 87-173", "c 174-254", ". 255-255"},
         {20, 20, 19}},
        {"99 and 1", 300, {99, 1}, {"a 0-296", "b 297-299"}, {99, 1}},
        // Shares 51, 50 and 1: the second passes 100 by 1 and gives up 1 point, the third is asked for 3,
        // gives up its only point and draws nothing.
        {"100, 98 and 1", 300, {100, 98, 1}, {"a 0-152", "b 153-299"}, {100, 97, 0}},
        {"a team at zero", 300, {0, 30, 30}, {"b 0-149", "c 150-299"}, {0, 30, 30}},
        {"nobody has points", 300, {0, 0, 0}, {". 0-299"}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bar for every case, because a redraw paints over what the previous one left and
        // the leftover column would then show an older colour.
        Bar bar(c.width);
        bar.Colorize(c.points);
        // A block fills its columns from top to bottom, so all three rows must read the same.
        for (int y = 0; y < 3; ++y) EXPECT_THAT(bar.Runs(y), ElementsAreArray(c.runs)) << "row " << y;
        EXPECT_THAT(bar.Points(c.points.size()), ElementsAreArray(c.after));
    }
}

// Every redraw starts from what the previous one left; transparent template pixels never change.
TEST(ShareBar, RedrawsKeepPreviousColoursAndNeverTouchTransparentPixels) {
    // The transparent pixels cover a whole column at the left edge, one in the middle of a block
    // and one in the last column, which three equal teams leave unpainted.
    Bar bar(256, {{0, 0}, {0, 1}, {0, 2}, {100, 2}, {255, 1}});
    // A lone team has the full 100 percent and so reaches column 255 as well.
    bar.Colorize({50});
    EXPECT_THAT(bar.Runs(0), ElementsAre("_ 0-0", "a 1-255"));
    EXPECT_THAT(bar.Runs(1), ElementsAre("_ 0-0", "a 1-254", "_ 255-255"));
    EXPECT_THAT(bar.Runs(2), ElementsAre("_ 0-0", "a 1-99", "_ 100-100", "a 101-255"));

    bar.Colorize({20, 20, 20});
    // Column 255 belongs to nobody this time and still shows the first redraw's colour, not the
    // template's grey.
    EXPECT_THAT(bar.Runs(0), ElementsAre("_ 0-0", "a 1-86", "b 87-173", "c 174-254", "a 255-255"));
    EXPECT_THAT(bar.Runs(1), ElementsAre("_ 0-0", "a 1-86", "b 87-173", "c 174-254", "_ 255-255"));
    EXPECT_THAT(bar.Runs(2), ElementsAre("_ 0-0", "a 1-86", "b 87-99", "_ 100-100", "b 101-173", "c 174-254",
                                         "a 255-255"));
    EXPECT_EQ(bar.Shown().GetPixel(100, 2), kClear) << "all four bytes kept";
}

// Redraws after redraws, blocks growing, shrinking, vanishing and coming back, each against the bar
// painted from scratch the plain way: what is skipped as already painted or already written must be
// exactly that.
TEST(ShareBar, ARedrawMatchesEveryPixelPaintedAfresh) {
    const std::vector<std::pair<int, int>> clear = {{0, 0}, {0, 1}, {5, 1}, {150, 0}, {150, 2}, {299, 2}};
    Bar bar(300, clear);
    // Begins as the template and is never reset, so the reference gathers leftovers from round to
    // round just as the bar does.
    std::vector<Color32> expected = bar.source->GetPixels32();
    const Color32 colours[] = {kA, kB, kC};
    auto paint = [&](const std::vector<float>& points) {
        float sum = 0.0f;
        for (float p : points) sum += p;
        int drawn = 0, total = 0;
        for (std::size_t t = 0; t < points.size(); ++t) {
            // The test for 0 avoids dividing 0 by 0. The arithmetic stays in float on purpose of
            // matching exactly: 30 / 50 in float times 100 comes out slightly above 60 and is
            // rounded up to 61, where double would give 60, a difference of 3 columns.
            int share = sum == 0.0f ? 0 : static_cast<int>(std::ceil(points[t] / sum * 100.0f));
            total += share;
            // The running total keeps the uncut shares while the drawn width takes the cut ones.
            // With 34, 34 and 34 the total is 102, the last share becomes 32 and the drawn widths
            // add up to 100. A cut share may even turn negative; its block is then empty.
            if (total > 100) share -= total - 100;
            const int start = drawn * 300 / 100, count = share * 300 / 100;
            // The bounds keep a block inside the row. From column x the inner loop steps 300 at a
            // time, one row further each step, and so visits x, x + 300 and x + 600.
            for (int x = std::max(start, 0); x < std::min(start + count, 300); ++x)
                for (std::size_t i = static_cast<std::size_t>(x); i < expected.size(); i += 300)
                    if (expected[i].a != 0) expected[i] = colours[t];
            drawn += share;
        }
    };
    // Equal neighbours test a redraw with nothing new to paint. The others make blocks grow,
    // shrink to nothing, return, or leave the list altogether, as the third team does in the
    // rounds with two values.
    const std::vector<std::vector<float>> rounds = {
        {10, 10, 10}, {10, 10, 10}, {30, 10, 10}, {30, 10, 10}, {10, 30, 0}, {0, 0, 50},
        {0, 0, 0},    {5, 90, 5},   {5, 90, 5},   {50, 50},     {99, 1},     {10, 10, 10},
    };
    // Stays valid while the image shows nothing later on, because the bar's own sprite holds the
    // same texture.
    Texture2D& shown = *FindObjectOfType<engine::Image>()->GetSprite()->Texture();
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        SCOPED_TRACE(fmt::format("redraw {}", r));
        // Someone else writing the shown texture between two redraws: the next one writes it whole again.
        if (r == 3 || r == 8) shown.SetPixel(40, 1, kClear);
        paint(rounds[r]);
        // Read after the foreign write above, so that one is not counted. Both rounds with such a
        // write repeat the round before them: although no block has moved, the damaged pixel must
        // be restored.
        const std::uint32_t version = shown.Version();
        bar.Colorize(rounds[r]);
        // Three teams raise the version by 3 and two teams by 2, even when a block is empty or
        // unchanged.
        EXPECT_EQ(shown.Version(), version + rounds[r].size()) << "a write for every block, painted or not";
        const auto pixels = shown.Pixels();
        ASSERT_TRUE(std::equal(pixels.begin(), pixels.end(), expected.begin(), expected.end()));
    }
    // A redraw while the image shows nothing changes the working pixels only; shown again, the texture
    // gets them at the next redraw, though it was not written meanwhile.
    auto* image = FindObjectOfType<engine::Image>();
    // The same points are coloured twice, first hidden and then shown. The second call finds its
    // working pixels already right, so it must notice that the texture is behind and not take the
    // painting as proof that it was written.
    image->SetSprite(nullptr);
    paint({0, 10, 10});
    bar.Colorize({0, 10, 10});
    image->SetSprite(bar.bar->TempSprite());
    bar.Colorize({0, 10, 10});
    const auto pixels = shown.Pixels();
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), expected.begin(), expected.end()));
}

TEST(ShareBar, WorksOnACopyAndUploadsEachBlockWithoutMipmaps) {
    Bar bar(300);
    const auto& shown = FindObjectOfType<engine::Image>()->GetSprite();
    // The image must show the bar's own sprite; its texture is then required to be another object
    // than the template.
    ASSERT_EQ(shown, bar.bar->TempSprite());
    EXPECT_NE(shown->Texture(), bar.source);
    EXPECT_EQ(shown->GetRect(), (engine::Rect{0, 0, 300, 3}));
    EXPECT_EQ(shown->Texture()->UploadCount(), 0) << "prepared, not yet drawn";

    // The shares are 25, 75 and 0, so the third block has no width but still counts as an upload.
    bar.Colorize({10, 30, 0});
    EXPECT_EQ(shown->Texture()->UploadCount(), 3) << "every block is written and uploaded, drawn or not";
    EXPECT_FALSE(shown->Texture()->LastUploadUpdatedMipmaps());
    for (Color32 p : bar.source->Pixels()) ASSERT_EQ(p, kTemplate) << "the template stays as it was";
}

TEST(ShareBar, ATemplateThatIsNotExactlyItsRectangleIsRefusedButSharesStillCount) {
    MatchEngine e;
    auto wide = std::make_shared<Texture2D>(300, 3, "Wide");
    e->Get<engine::RenderAssets>().Add("Wide", wide);
    // The scene text is copied because the constant cannot be edited. The plain texture name is
    // replaced by an object that cuts a 200 wide rectangle out of the 300 wide texture, which is
    // the mismatch to be refused.
    std::string scene(kScene);
    scene.replace(scene.find("\"texture:BarTemplate\""), std::string("\"texture:BarTemplate\"").size(),
                  R"({"texture": "texture:Wide", "rect": [0, 0, 200, 3]})");
    e.Load(scene);
    auto* bar = FindObjectOfType<MultiColorSlider>();
    bar->CreateBlank();
    EXPECT_TRUE(
        e.Log().Contains("share bar \"Bar\": the template texture \"Wide\" (300x3) must be readable and "
                         "exactly the sprite's rectangle (200x3)"));
    EXPECT_FALSE(bar->TempSprite());
    Team* a = Named<Team>("A");
    Team* b = Named<Team>("B");
    a->SetPoint(100);
    b->SetPoint(98);
    Named<Team>("C")->SetPoint(1);
    // With no sprite to paint, the shares are still worked out: 51 and 50 pass 100 by 1, and B
    // drops from 98 to 97. Match points therefore do not depend on whether the bar can be drawn.
    bar->Colorize({a, b, Named<Team>("C")});
    EXPECT_EQ(b->Points(), 97.0f);
    EXPECT_EQ(wide->UploadCount(), 0);
}

TEST(ShareBar, ColourBytesRoundHalvesToEven) {
    using engine::Color;
    // Values outside 0 to 1 are clamped first, and 0.5 * 255 = 127.5 goes to the even 128.
    EXPECT_EQ(MultiColorSlider::ColorBytes(Color(-1.0f, 2.0f, 0.5f, 1.0f)), (Color32{0, 255, 128, 255}));
    // Bytes turned into floats and back must come out unchanged.
    EXPECT_EQ(MultiColorSlider::ColorBytes(Color(Color32{1, 127, 128, 254})), (Color32{1, 127, 128, 254}));
    // Values whose product with 255 lands exactly on a half.
    int halves = 0;
    for (int k = 0; k < 255; ++k) {
        const float v = (static_cast<float>(k) + 0.5f) / 255.0f;
        // Most of what matters here is float error: where the product misses k + 0.5 by the
        // smallest step it is no tie and would simply round to the nearer side, so such k are
        // skipped.
        if (std::clamp(v, 0.0f, 1.0f) * 255.0f != static_cast<float>(k) + 0.5f) continue;
        ++halves;
        // For a tie the even neighbour wins: 126.5 gives 126 and 127.5 gives 128. Plain rounding
        // up would fail on every even k.
        const int even = k % 2 == 0 ? k : k + 1;
        EXPECT_EQ(MultiColorSlider::ColorBytes(Color(v, v, v, v)).r, even) << k << ".5";
    }
    // Guards against a loop that skipped everything and so passed without checking a single tie.
    ASSERT_GT(halves, 1) << "no exact halves to test";
}

// The shipped template: transparent rounded ends and outline ring, an opaque inside that takes a team's
// colour, read at load through the texture assets.
TEST(ShareBar, TheShippedTemplateKeepsItsEndsAndOutline) {
    MatchEngine e;
    // The directory has to be set before the texture is asked for, since the name is looked up
    // there.
    e->Get<engine::RenderAssets>().SetDirectory(test::SourceDir() + "/assets");
    const auto tex = e->Get<engine::RenderAssets>().GetTexture("ShareBar");
    ASSERT_TRUE(tex->IsReadable());
    const int w = tex->Width(), h = tex->Height();
    const int mid = h / 2;
    EXPECT_EQ(tex->GetPixel(0, 0).a, 0) << "a rounded corner";
    EXPECT_EQ(tex->GetPixel(w - 1, h - 1).a, 0);
    EXPECT_EQ(tex->GetPixel(w / 2, 0).a, 0) << "the outline along the bottom";
    EXPECT_EQ(tex->GetPixel(w / 2, h - 1).a, 0) << "and the top";
    EXPECT_EQ(tex->GetPixel(0, mid).a, 0) << "and at the left end";
    EXPECT_EQ(tex->GetPixel(w / 2, mid).a, 255) << "the inside is opaque";
    // Four pixels in from the left at mid height is already inside, so the rounded end and its
    // outline are narrower than that.
    EXPECT_EQ(tex->GetPixel(4, mid).a, 255);

    std::string scene(kScene);
    // Replaces the first match, which is the one place where the scene names its template.
    scene.replace(scene.find("BarTemplate"), std::string("BarTemplate").size(), "ShareBar");
    e.Load(scene);
    auto* bar = FindObjectOfType<MultiColorSlider>();
    bar->CreateBlank();
    Team* a = Named<Team>("A");
    // Any amount above 0 gives a lone team the full width, so the whole inside should take its
    // colour.
    a->SetPoint(5);
    bar->Colorize({a});
    const auto& shown = *bar->TempSprite()->Texture();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Color32 before = tex->GetPixel(x, y), after = shown.GetPixel(x, y);
            // Transparent pixels keep all their bytes. Any other pixel becomes the team's colour
            // with alpha 255, also where the template was only partly opaque.
            ASSERT_EQ(after, before.a == 0 ? before : kA) << x << ", " << y;
        }
}

}  // namespace
}  // namespace tf
