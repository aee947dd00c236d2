// Figures and captures as a player sees them, read back from the device under a virtual display: every
// figure in its team's colour with the player's own ringed, and a change of hands shown in its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/session.h"
#include "app_desktop/window_support.h"
#include "bots/bot.h"
#include "carrying/rope_handler.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/audio/source.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/particle_effect.h"
#include "platform/render/renderer.h"
#include "player/player.h"

namespace tf::desktop {
namespace {
using engine::Color;
using engine::Vector2;
using engine::Vector3;
using namespace test;

// A rectangle of the picture, clipped to it.
struct Box {
    int x0, y0, x1, y1;
    template <class F>
    void Each(const Picture& p, F&& f) const {
        for (int y = std::max(y0, 0); y < std::min(y1, p.height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, p.width); ++x) f(x, y);
    }
    int Area() const { return (x1 - x0) * (y1 - y0); }
};

// Where a standing figure at `feet` appears: from its soles to the top of its head, as wide as its arms.
std::optional<Box> FigureBox(const View& view, Vector3 feet) {
    const auto low = view.WorldToScreen(feet), high = view.WorldToScreen(feet + Vector3{0, 1.95f, 0});
    if (!low || !high) return std::nullopt;
    const float h = low->y - high->y;
    const float cx = (low->x + high->x) * 0.5f;
    return Box{static_cast<int>(cx - 0.45f * h), static_cast<int>(high->y), static_cast<int>(cx + 0.45f * h),
               static_cast<int>(low->y) + 2};
}

// Pixels that `with` and `without` differ in inside `box`, and how many of those are shades of `colour`.
struct Changed {
    int all = 0, coloured = 0;
};
Changed Compare(const Picture& with, const Picture& without, const Box& box, Color colour) {
    Changed c;
    box.Each(with, [&](int x, int y) {
        if (!Differ(with, without, x, y)) return;
        ++c.all;
        if (IsShadeOf(PixelAt(with, x, y), colour)) ++c.coloured;
    });
    return c;
}

bool NearWhite(Color c) { return c.r > 0.93f && c.g > 0.93f && c.b > 0.93f; }

// Of the hue of `want`, however light or dark: the colour's lean away from grey points the same way.
bool SameHue(Color c, Color want) {
    const Vector3 a{c.r, c.g, c.b}, b{want.r, want.g, want.b};
    const Vector3 ca = a - Vector3((a.x + a.y + a.z) / 3.0f), cb = b - Vector3((b.x + b.y + b.z) / 3.0f);
    const float la = glm::length(ca), lb = glm::length(cb);
    return la > 0.08f && lb > 0.0f && glm::dot(ca, cb) / (la * lb) > 0.9f;
}

struct Size {
    int width, height;
};

class FiguresWindow : public ::testing::TestWithParam<Size> {};

TEST_P(FiguresWindow, EveryFigureWearsItsTeamsColourAndThePlayersOwnStandsInItsRing) {
    TempDir data;
    // Level 4: Blue, Red and Green, one figure each.
    PlaySession s(Options(
        data, {.scene = "Level 4", .width = GetParam().width, .height = GetParam().height, .seed = 1}));
    engine::Engine::Scope scope(s.Engine());
    StepFrames(s, 30);

    // The bots beside the player, in the view the game's camera gives.
    Player* player = FindObjectOfType<Player>();
    ASSERT_NE(player, nullptr);
    const Vector3 at = player->GetTransform().Position();
    Vector3 right = engine::Camera::Main()->GetTransform().Right();
    right = glm::normalize(Vector3{right.x, 0, right.z});
    std::vector<Component*> figures{player};
    float side = -1.0f;
    for (Bot* bot : FindObjectsOfType<Bot>()) {
        bot->GetTransform().SetPosition(at + right * (1.9f * side));
        figures.push_back(bot);
        side = -side;
    }
    ASSERT_EQ(figures.size(), 3u);

    s.Render(false);
    const Picture shot = s.ReadPixels();
    std::vector<engine::SkinnedMeshRenderer*> bodies;
    for (Component* f : figures) {
        auto* body = f->GetTransform().Find("Body")->GetObject().GetComponent<engine::SkinnedMeshRenderer>();
        ASSERT_NE(body, nullptr);
        body->SetEnabled(false);
        bodies.push_back(body);
    }
    s.Render(false);
    const Picture bare = s.ReadPixels();
    for (auto* body : bodies) body->SetEnabled(true);
    Transform* marker = player->GetTransform().Find("Marker");
    ASSERT_NE(marker, nullptr);
    marker->GetObject().SetActive(false);
    s.Render(false);
    const Picture unmarked = s.ReadPixels();
    marker->GetObject().SetActive(true);
    Keep("figures_" + std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) + ".png", shot);

    std::vector<Color> seen;
    for (Component* f : figures) {
        const Team* team = f->GetComponent<Team>();
        ASSERT_NE(team, nullptr);
        SCOPED_TRACE(f->GetObject().Name());
        const auto box = FigureBox(s.LastView(), f->GetTransform().Position());
        ASSERT_TRUE(box);
        // The figure is drawn (enough of it to see), and nearly all of it is its team's colour: the rest is
        // its eyes and the edges where it meets the ground.
        const Changed body = Compare(shot, bare, *box, Color(team->Color()));
        EXPECT_GT(body.all, box->Area() / 8) << "too little of the figure is drawn";
        EXPECT_GT(body.coloured, body.all * 4 / 5) << body.coloured << " of " << body.all << " pixels in its colour";
        seen.push_back(Color(team->Color()));

        // The ring is round the player's feet and nobody else's.
        const auto feet = s.LastView().WorldToScreen(f->GetTransform().Position());
        ASSERT_TRUE(feet);
        const float ppu = s.LastView().PixelsPerUnit(f->GetTransform().Position());
        const int r = static_cast<int>(0.85f * ppu);
        const Box round{static_cast<int>(feet->x) - r, static_cast<int>(feet->y) - r, static_cast<int>(feet->x) + r,
                        static_cast<int>(feet->y) + r};
        int ring = 0, white = 0;
        round.Each(shot, [&](int x, int y) {
            if (!Differ(shot, unmarked, x, y)) return;
            ++ring;
            if (NearWhite(PixelAt(shot, x, y))) ++white;
        });
        if (f == player) {
            EXPECT_GT(white, static_cast<int>(0.25f * ppu * ppu)) << "no white ring under the player";
            EXPECT_GT(white, ring / 2);
        } else {
            EXPECT_EQ(ring, 0) << "a ring under a bot";
        }
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_NE(seen[0], seen[2]);
}

INSTANTIATE_TEST_SUITE_P(PhoneAndDesktop, FiguresWindow, ::testing::Values(Size{540, 960}, Size{1920, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// The capture burst of a building: its own, under its roof.
engine::ParticleEffect* BurstOf(const Building& b) {
    Transform* t = b.GetTransform().Find("CaptureBurst");
    return t ? t->GetObject().GetComponent<engine::ParticleEffect>() : nullptr;
}

engine::AudioSource* CaptureSound() {
    for (engine::AudioSource* a : FindObjectsOfType<engine::AudioSource>())
        if (a->GetObject().Name() == "Capturing") return a;
    return nullptr;
}

TEST(CaptureWindow, AChangeOfHandsShowsInItsOwnFrameAndAgainAtEveryQuickFlip) {
    TempDir data;
    PlaySession s(Options(data, {.scene = "Level 4", .seed = 1}));
    engine::Engine::Scope scope(s.Engine());
    StepFrames(s, 30);

    // A neutral building, seen as the game's camera sees one ahead of the player.
    Building* b = nullptr;
    for (Building* c : FindObjectsOfType<Building>())
        if (c->TeamId() == TeamId::Netural) b = c;
    ASSERT_NE(b, nullptr);
    engine::ParticleEffect* burst = BurstOf(*b);
    ASSERT_NE(burst, nullptr);
    const Vector3 base = b->GetTransform().Position();
    engine::Camera* cam = engine::Camera::Main();
    ASSERT_NE(cam, nullptr);
    auto aim = [&] {
        cam->GetTransform().SetPosition(base + Vector3{0, 9, -13});
        cam->GetTransform().LookAt(base + Vector3{0, 2, 0});
    };
    Team& blue = *FindObjectOfType<Player>()->GetComponent<RopeHandler>()->Team();
    Team* red = nullptr;
    Team* green = nullptr;
    for (Team* t : FindObjectsOfType<Team>()) {
        if (t->TeamId() == TeamId::Second && !red) red = t;
        if (t->TeamId() == TeamId::Third && !green) green = t;
    }
    ASSERT_TRUE(red && green);
    // No elimination: the teams keep plenty of points until the next frame's summing.
    for (Team* t : {&blue, red, green}) t->SetPoint(100);

    struct Look {
        Picture shot, quiet;  // the frame, and the same frame without the burst
        DrawStats stats;
    };
    auto look = [&] {
        aim();
        Look l;
        l.stats = s.Render(false);
        l.shot = s.ReadPixels();
        // Out of sight, far below the floor: switching it off would stop it.
        const Vector3 at = burst->GetTransform().Position();
        burst->GetTransform().SetPosition(at - Vector3{0, 1000, 0});
        s.Render(false);
        l.quiet = s.ReadPixels();
        burst->GetTransform().SetPosition(at);
        return l;
    };
    const auto walls = [&] { return s.LastView().WorldToScreen(base + Vector3{0, 1.1f, 0}); };
    const auto ground = [&] { return s.LastView().WorldToScreen(base + Vector3{2.2f, 0.02f, -2.2f}); };
    const auto flash = [&] { return s.LastView().WorldToScreen(burst->GetTransform().Position()); };
    auto around = [](Vector2 at, int half) {
        return Box{static_cast<int>(at.x) - half, static_cast<int>(at.y) - half, static_cast<int>(at.x) + half,
                   static_cast<int>(at.y) + half};
    };
    auto countColour = [&](const Picture& p, Vector2 at, Color c) {
        int n = 0;
        around(at, 4).Each(p, [&](int x, int y) { n += IsShadeOf(PixelAt(p, x, y), c) ? 1 : 0; });
        return n;
    };
    // Pixels around the burst that it changes, and how many of them are white-hot or lean to `hue`.
    struct Burst {
        int changed = 0, white = 0, tinted = 0;
    };
    auto burstPixels = [&](const Look& l, Color hue) {
        Burst r;
        const int half = static_cast<int>(2.0f * s.LastView().PixelsPerUnit(burst->GetTransform().Position()));
        around(*flash(), half).Each(l.shot, [&](int x, int y) {
            if (!Differ(l.shot, l.quiet, x, y)) return;
            ++r.changed;
            const Color px = PixelAt(l.shot, x, y);
            if (NearWhite(px)) ++r.white;
            if (SameHue(px, hue)) ++r.tinted;
        });
        return r;
    };

    aim();
    s.Render(false);
    ASSERT_TRUE(walls() && ground() && flash());
    EXPECT_FALSE(burst->IsPlaying());

    // Captured by Red: the very frame shows Red's walls and ground and a white-hot flash.
    struct Step {
        Team* by;
        const char* who;
    };
    int plays = 0;
    for (const Step step : {Step{red, "Red"}, Step{&blue, "Blue"}, Step{green, "Green"}}) {
        SCOPED_TRACE(step.who);
        b->CapturingSystem().ApplyEnergy(b->TotalPoints(), *step.by);
        ASSERT_EQ(b->TeamId(), step.by->TeamId());
        const Color colour(step.by->Color());
        const Look now = look();
        Keep(std::string("capture_") + step.who + "_0.png", now.shot);
        EXPECT_GE(countColour(now.shot, *walls(), colour), 40) << "the walls are not in the capturer's colour";
        EXPECT_GE(countColour(now.shot, *ground(), colour), 40) << "the ground is not in the capturer's colour";
        EXPECT_EQ(burst->PlayCount(), ++plays);
        EXPECT_GE(now.stats.particles, 1);
        const Burst hot = burstPixels(now, colour);
        const float ppu = s.LastView().PixelsPerUnit(burst->GetTransform().Position());
        EXPECT_GT(hot.white, static_cast<int>(0.5f * ppu * ppu)) << "no flash in the frame of the capture";
        if (step.by->TeamId() == TeamId::First) {
            const engine::AudioSource* sound = CaptureSound();
            ASSERT_NE(sound, nullptr);
            EXPECT_TRUE(sound->IsPlaying()) << "the player's capture is silent";
        }

        // A quarter of a second on: the flash and sparks have taken the capturer's colour.
        StepFrames(s, 15);
        ASSERT_EQ(b->TeamId(), step.by->TeamId()) << "nothing else changed it meanwhile";
        const Look later = look();
        Keep(std::string("capture_") + step.who + "_1.png", later.shot);
        const Burst warm = burstPixels(later, colour);
        EXPECT_GT(warm.tinted, warm.changed / 4) << warm.tinted << " of " << warm.changed;
        EXPECT_GT(warm.tinted, static_cast<int>(ppu * ppu)) << warm.tinted << " of " << warm.changed;
        EXPECT_GT(warm.changed, static_cast<int>(ppu * ppu)) << "the burst has faded too soon";
        for (Team* t : {&blue, red, green}) t->SetPoint(100);
        // Past the hold of the shown holder, so that the next capture shows in its own frame too.
        StepFrames(s, 50);
    }
}

}  // namespace
}  // namespace tf::desktop
