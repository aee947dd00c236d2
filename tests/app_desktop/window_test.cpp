// The window under a virtual display: frames stepped exactly, pictures read back from the device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include <stb/stb_image.h>

#include "app/desktop/interface.h"
#include "app/desktop/session.h"
#include "app_desktop/window_support.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/render/renderer.h"
#include "platform/ui/input.h"
#include "platform/ui/joystick.h"
#include "platform/ui/widgets.h"

namespace tf::desktop {
namespace {
namespace fs = std::filesystem;
using engine::Color;
using engine::Vector2;
using engine::Vector3;
using namespace test;

bool OnPicture(const Picture& p, Vector2 at) { return at.x >= 0 && at.y >= 0 && at.x < p.width && at.y < p.height; }

// What the building decorations do on every energy hit: the building's mesh takes its team's colour.
void TintBuildings() {
    for (Building* b : FindObjectsOfType<Building>())
        if (Team* team = b->CapturingSystem().CurrentTeam())
            if (auto* mesh = b->GetComponent<engine::MeshRenderer>()) mesh->GetMaterial()->SetColor(team->Color());
}

void ExpectTeamColoursWhereBuildingsStand(PlaySession& s, const Picture& p, int atLeast) {
    int seen = 0;
    for (Building* b : FindObjectsOfType<Building>()) {
        Team* team = b->CapturingSystem().CurrentTeam();
        ASSERT_NE(team, nullptr);
        // The middle of the building's walls.
        const auto at = s.LastView().WorldToScreen(b->GetTransform().Position() + Vector3{0, 1.1f, 0});
        if (!at || !OnPicture(p, *at)) continue;
        ++seen;
        EXPECT_GE(CountShades(p, *at, 4, team->Color()), 20)
            << "building \"" << b->GetObject().Name() << "\" at (" << at->x << ", " << at->y << ") is not in "
            << "its team's colour; the pixel there is " << int(p.At(int(at->x), int(at->y))[0]) << ","
            << int(p.At(int(at->x), int(at->y))[1]) << "," << int(p.At(int(at->x), int(at->y))[2]);
    }
    EXPECT_GE(seen, atLeast) << "too few buildings in view";
}

// Every image the interface drew shows its colour inside its rectangle (the share bar among them, once
// a scene has one).
void ExpectDrawnImages(const PlaySession& s, const Picture& p) {
    for (const DrawnWidget& w : s.Interface().Widgets()) {
        auto* image = w.object->GetComponent<engine::Image>();
        if (!image || image->GetColor().a < 0.9f) continue;
        // Widgets over buildings out of view are drawn off the picture.
        if (w.min.x < 0 || w.min.y < 0 || w.max.x > static_cast<float>(p.width) || w.max.y > static_cast<float>(p.height))
            continue;
        if (image->Type() == engine::ImageType::Filled && image->FillAmount() < 0.2f) continue;
        Color want = image->GetColor();
        if (const auto& sprite = image->GetSprite(); sprite && sprite->Texture() && sprite->Texture()->IsReadable()) {
            const engine::Rect r = sprite->GetRect();
            const Color c = sprite->Texture()->GetPixel(static_cast<int>(r.x + r.width / 2), static_cast<int>(r.y + r.height / 2));
            if (c.a < 0.9f) continue;
            want = {want.r * c.r, want.g * c.g, want.b * c.b, 1.0f};
        }
        const Vector2 centre = (w.min + w.max) * 0.5f;
        const int half = static_cast<int>(std::min(w.max.x - w.min.x, w.max.y - w.min.y) / 2);
        int n = 0;
        for (int y = static_cast<int>(w.min.y); y < static_cast<int>(w.max.y); ++y)
            for (int x = static_cast<int>(w.min.x); x < static_cast<int>(w.max.x); ++x)
                if (x >= 0 && y >= 0 && x < p.width && y < p.height && IsShadeOf(PixelAt(p, x, y), want)) ++n;
        EXPECT_GT(n, half) << "image \"" << w.object->Name() << "\" around (" << centre.x << ", " << centre.y
                           << ") does not show its colour";
    }
}

TEST(Window, TheSandboxShowsItsBuildingsInTheirTeamsColoursAndTheJoystick) {
    TempDir data;
    PlayOptions o = Options(data, {.scene = "Sandbox", .seed = 1});
    o.input = Source() + "/assets/inputs/sandbox.json";
    PlaySession s(o);
    engine::Engine::Scope scope(s.Engine());
    // Half a second in: the recorded press that steers the figure up into Home's socket is held.
    StepFrames(s, 30);
    TintBuildings();
    s.Render(false);
    const Picture world = s.ReadPixels();
    s.Render();
    const Picture shot = s.ReadPixels();
    ASSERT_EQ(shot.width, 540);
    ASSERT_EQ(shot.height, 960);

    // Not blank: many colours, most of the picture is not the sky.
    std::set<std::uint32_t> colours;
    int sky = 0;
    for (int y = 0; y < shot.height; y += 4)
        for (int x = 0; x < shot.width; x += 4) {
            const std::uint8_t* c = shot.At(x, y);
            colours.insert((c[0] >> 3) << 10 | (c[1] >> 3) << 5 | (c[2] >> 3));
            if (IsShadeOf(PixelAt(shot, x, y), {0.62f, 0.8f, 0.95f, 1})) ++sky;
        }
    EXPECT_GT(colours.size(), 12u);
    EXPECT_LT(sky, (shot.width / 4) * (shot.height / 4) / 2);

    ExpectTeamColoursWhereBuildingsStand(s, shot, 1);
    ExpectDrawnImages(s, shot);

    // The joystick, centred where the press began, its knob pushed up as the recording steers.
    const auto& input = s.Engine().Get<engine::InputSystem>();
    ASSERT_TRUE(input.State().pointerHeld);
    const engine::FloatingJoystick* stick = FindObjectOfType<engine::FloatingJoystick>();
    ASSERT_NE(stick, nullptr);
    const Vector2 origin = InterfaceToWindow(input.PressOrigin(), shot.width, shot.height);
    const float range = stick->HandleRange() * InterfaceScale(shot.width, shot.height);
    const Vector2 knob = origin + Vector2{stick->Horizontal(), -stick->Vertical()} * range;
    EXPECT_GE(CountShades(shot, knob, 3, Color::White()), 40) << "no knob at (" << knob.x << ", " << knob.y << ")";
    EXPECT_EQ(CountShades(world, knob, 3, Color::White()), 0) << "the world alone is white there";
    int changed = 0;
    for (int y = static_cast<int>(origin.y - range); y <= static_cast<int>(origin.y + range); ++y)
        for (int x = static_cast<int>(origin.x - range); x <= static_cast<int>(origin.x + range); ++x)
            if (std::memcmp(shot.At(x, y), world.At(x, y), 3) != 0) ++changed;
    EXPECT_GT(changed, static_cast<int>(range * range));  // the ring's disc darkens the ground under it

    // The file says what the device drew.
    const fs::path file = data.Path() / "shot.png";
    WritePng(file, shot);
    int w = 0, h = 0, n = 0;
    stbi_uc* back = stbi_load(file.string().c_str(), &w, &h, &n, 4);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(w, shot.width);
    EXPECT_EQ(h, shot.height);
    EXPECT_EQ(std::memcmp(back, shot.rgba.data(), shot.rgba.size()), 0);
    stbi_image_free(back);
}

TEST(Window, PlayWithFramesWritesTheLastFrameAsPng) {
    TempDir data;
    PlayOptions o = Options(data, {.scene = "Sandbox", .seed = 1});
    o.input = Source() + "/assets/inputs/sandbox.json";
    o.width = 320;
    o.height = 480;
    o.frames = 12;
    o.screenshot = (data.Path() / "last.png").string();
    ASSERT_EQ(RunPlay(o), 0);
    int w = 0, h = 0, n = 0;
    stbi_uc* png = stbi_load(o.screenshot.c_str(), &w, &h, &n, 4);
    ASSERT_NE(png, nullptr) << o.screenshot;
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 480);
    std::set<std::uint32_t> colours;
    for (int i = 0; i < w * h; i += 7) colours.insert(png[i * 4] << 16 | png[i * 4 + 1] << 8 | png[i * 4 + 2]);
    EXPECT_GT(colours.size(), 12u);
    stbi_image_free(png);
}

TEST(Window, AnOverviewFindsEveryBuildingInItsTeamsColour) {
    TempDir data;
    PlaySession s(Options(data, {.scene = "Sandbox", .seed = 1}));
    engine::Engine::Scope scope(s.Engine());
    StepFrames(s, 5);
    TintBuildings();
    // High above the field, after the brain has placed the camera for this frame.
    engine::Camera* cam = engine::Camera::Main();
    ASSERT_NE(cam, nullptr);
    cam->GetTransform().SetPosition({10, 40, -20});
    cam->GetTransform().LookAt({10, 0, 0});
    // The world alone: seen from this high, each building's points label stands over its walls.
    s.Render(false);
    const Picture shot = s.ReadPixels();
    if (const char* keep = std::getenv("TF_KEEP_SHOT")) WritePng(keep, shot);
    ExpectTeamColoursWhereBuildingsStand(s, shot, 3);
}

TEST(Window, WidgetsAndPicturesInTheWorldAreDrawnFromTheirModels) {
    TempDir data;
    PlayOptions o = Options(data, {.seed = 1});
    o.assets = Source() + "/tests/app_desktop/assets";
    PlaySession s(o);
    engine::Engine::Scope scope(s.Engine());
    StepFrames(s, 2);
    s.Render();
    const Picture shot = s.ReadPixels();

    ASSERT_EQ(s.Interface().Widgets().size(), 3u);
    ExpectDrawnImages(s, shot);

    const Color magenta{1, 0, 1, 1}, cyan{0, 1, 1, 1}, green{0, 1, 0, 1}, yellow{1, 1, 0, 1};
    // The bar: 50 px in from each side (100 interface pixels at half scale), filled from the left to half.
    const float scale = InterfaceScale(shot.width, shot.height);
    const float y = (60.0f + 60.0f) * scale;
    const float left = 50.0f * scale, right = shot.width - 50.0f * scale;
    EXPECT_TRUE(IsShadeOf(PixelAt(shot, static_cast<int>(left + 4), static_cast<int>(y)), magenta));
    EXPECT_TRUE(IsShadeOf(PixelAt(shot, static_cast<int>((left + right) / 2 - 4), static_cast<int>(y)), magenta));
    EXPECT_FALSE(IsShadeOf(PixelAt(shot, static_cast<int>((left + right) / 2 + 4), static_cast<int>(y)), magenta));
    EXPECT_FALSE(IsShadeOf(PixelAt(shot, static_cast<int>(right - 4), static_cast<int>(y)), magenta));

    // The caption's letters.
    EXPECT_GT(CountShades(shot, {shot.width / 2.0f, (220.0f + 60.0f) * scale}, 120, green), 100);

    // The sprite stands at its object; the dial hangs at its canvas, a quarter of it filled (top right).
    const auto sign = s.LastView().WorldToScreen({0, 1, 0});
    ASSERT_TRUE(sign);
    EXPECT_GE(CountShades(shot, *sign, 5, yellow), 100);
    const auto patch = s.LastView().WorldToScreen({2.5f, 0.02f, -3});
    ASSERT_TRUE(patch);
    EXPECT_GE(CountShades(shot, *patch, 5, {0, 0, 1, 1}), 100);
    const auto dial = s.LastView().WorldToScreen({0, 3, 0});
    ASSERT_TRUE(dial);
    const float quarter = 100.0f * scale / 4.0f;  // a quarter of the dial's 100 interface pixels
    EXPECT_GE(CountShades(shot, *dial + Vector2{quarter, -quarter}, 3, cyan), 40);
    EXPECT_EQ(CountShades(shot, *dial + Vector2{-quarter, quarter}, 3, cyan), 0);
}

// Restores an environment variable when the scope ends.
class EnvVar {
public:
    explicit EnvVar(const char* name) : _name(name) {
        const char* v = std::getenv(name);
        if (v) _saved = v;
    }
    ~EnvVar() { _saved ? setenv(_name, _saved->c_str(), 1) : unsetenv(_name); }

private:
    const char* _name;
    std::optional<std::string> _saved;
};

TEST(Window, WithoutADisplayPlayReportsItAndFails) {
    EnvVar display("DISPLAY"), wayland("WAYLAND_DISPLAY"), driver("SDL_VIDEODRIVER");
    struct Case {
        const char* what;
        const char* display;  // null: unset
        const char* driver;
    };
    // A display that is not there; no display at all, where SDL would fall back to drawing nowhere.
    for (const Case c : {Case{"unreachable display", ":9999", "x11"}, Case{"no display", nullptr, nullptr}}) {
        SCOPED_TRACE(c.what);
        c.display ? setenv("DISPLAY", c.display, 1) : unsetenv("DISPLAY");
        c.driver ? setenv("SDL_VIDEODRIVER", c.driver, 1) : unsetenv("SDL_VIDEODRIVER");
        unsetenv("WAYLAND_DISPLAY");
        TempDir data;
        PlayOptions o = Options(data, {.seed = 1});
        testing::internal::CaptureStderr();
        const int status = RunPlay(o);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.find("cannot open a window"), std::string::npos) << err;
    }
}

TEST(Window, BadOptionsAreNamed) {
    TempDir data;
    PlayOptions o = Options(data, {.scene = "Nowhere", .seed = 1});
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPlay(o), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\"Nowhere\" is not a scene"), std::string::npos);
    o.scene.clear();
    o.screenshot = (data.Path() / "x.png").string();
    o.frames = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunPlay(o), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("--frames"), std::string::npos);
}

}  // namespace
}  // namespace tf::desktop
