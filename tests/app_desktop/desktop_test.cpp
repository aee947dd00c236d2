/*
 * Checks the parts of the desktop front end that need no window: mesh building, interface layout,
 * live input and the camera's view. Meshes are judged by their bounds, index counts and tints, and
 * input by handing events straight to LiveInput and reading the state that Fill writes. Layout and
 * view tests create scene objects, so they first open an engine scope. Interface coordinates have
 * y up from the bottom left, while window coordinates have y down from the top left.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/desktop/interface.h"
#include "app/desktop/live_input.h"
#include "app/desktop/meshes.h"
#include "app/desktop/view.h"
#include "platform/core/engine.h"
#include "platform/render/camera.h"
#include "platform/ui/widgets.h"

namespace tf::desktop {
namespace {
using engine::Vector2;
using engine::Vector3;

struct Bounds {
    // Starts inside out so that the first vertex replaces both corners; a mesh with no vertices
    // leaves min above max.
    Vector3 min{1e9f}, max{-1e9f};
};
Bounds BoundsOf(const MeshData& m) {
    Bounds b;
    for (const Vertex& v : m.vertices) {
        b.min = glm::min(b.min, v.position);
        b.max = glm::max(b.max, v.position);
    }
    return b;
}

TEST(Meshes, AnUnknownMeshTakesItsObjectsBoxCollider) {
    MeshHints h;
    h.hasBox = true;
    h.boxSize = {60, 0.1f, 30};
    h.boxCenter = {1, 0, 0};
    const auto parts = BuildNamedMesh("somethingNew", h);
    ASSERT_EQ(parts.size(), 1u);
    const Bounds b = BoundsOf(parts[0].data);
    // The box is 60 wide about x = 1, so it runs from 1 - 30 = -29 to 1 + 30 = 31. A mesh that
    // ignored the centre would give -30 to 30.
    EXPECT_FLOAT_EQ(b.min.x, -29.0f);
    EXPECT_FLOAT_EQ(b.max.x, 31.0f);
    EXPECT_FLOAT_EQ(b.max.z - b.min.z, 30.0f);
    EXPECT_EQ(parts[0].tint, PartTint::Material);
}

TEST(Meshes, TheFigureHasEyesThatClose) {
    const auto parts = BuildNamedMesh("stickman", {});
    const auto eyes = std::count_if(parts.begin(), parts.end(), [](const MeshPart& p) { return p.eyes; });
    EXPECT_EQ(eyes, 1);
    // The body takes the team's material; standing on the ground at the object's origin.
    const Bounds b = BoundsOf(parts[0].data);
    // The tests read the body as the first part, so the order in which BuildNamedMesh returns its
    // parts matters.
    EXPECT_EQ(parts[0].tint, PartTint::Material);
    EXPECT_NEAR(b.min.y, 0.0f, 0.05f);
    EXPECT_NEAR(b.max.y, 1.9f, 0.1f);
}

TEST(Meshes, ABuildingIsTintedByItsMaterialOnItsWalls) {
    const auto parts = BuildNamedMesh("building", {});
    ASSERT_FALSE(parts.empty());
    EXPECT_EQ(parts[0].tint, PartTint::Material);
    const Bounds b = BoundsOf(parts[0].data);
    EXPECT_NEAR(b.min.y, 0.0f, 1e-5f);  // on the ground
    EXPECT_LT(b.max.x, 3.0f - 0.6f);    // clear of its sockets three units out
}

TEST(Meshes, ATubeLeavesOutTornSegments) {
    const std::vector<Vector3> points{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    const MeshData whole = Tube(points, {false, false, false}, 0.1f, 6);
    // Flag i belongs to the segment from point i to point i + 1, so this leaves out the stretch
    // from x = 1 to x = 2.
    const MeshData torn = Tube(points, {false, true, false}, 0.1f, 6);
    // Each segment has six sides of two triangles, or 36 indices: 108 for three segments and 72
    // once one is torn.
    EXPECT_EQ(whole.indices.size(), 3u * 6u * 6u);
    EXPECT_EQ(torn.indices.size(), 2u * 6u * 6u);
    // The texture runs along the rope by length, also across the gap.
    const auto far = std::max_element(torn.vertices.begin(), torn.vertices.end(),
                                      [](const Vertex& a, const Vertex& b) { return a.uv.y < b.uv.y; });
    // The last ring lies three units along, so its texture coordinate stays 3 although only two
    // units of rope are drawn.
    EXPECT_FLOAT_EQ(far->uv.y, 3.0f);
    // The points lie on the x axis, so the distance from it in y and z is the tube's radius.
    for (const Vertex& v : whole.vertices) EXPECT_NEAR(glm::length(Vector2{v.position.y, v.position.z}), 0.1f, 1e-5f);
}

TEST(Layout, AnchorsPivotAndPositionPlaceARectangle) {
    engine::Engine e;
    engine::Engine::Scope scope(e);
    auto& o = *engine::SceneObject::Create("w");
    auto* rt = o.AddComponent<engine::RectTransform>();
    const UiRect parent{{0, 0}, {1080, 1920}};

    // A bar across the top: anchored to both top corners, 40 px in from each side, 100 high.
    rt->SetAnchors({0, 1}, {1, 1});
    rt->SetPivot({0.5f, 1});
    rt->SetSizeDelta({-80, 100});
    rt->SetAnchoredPosition({0, -20});
    UiRect r = LayoutRect(*rt, parent);
    // With the anchors at both sides the size is added to the parent's width: 1080 - 80 = 1000,
    // centred on 540, gives 40 to 1040. The pivot is the top edge, so y runs down from 1920 - 20 =
    // 1900 to 1800.
    EXPECT_FLOAT_EQ(r.min.x, 40);
    EXPECT_FLOAT_EQ(r.max.x, 1040);
    EXPECT_FLOAT_EQ(r.max.y, 1900);
    EXPECT_FLOAT_EQ(r.min.y, 1800);

    // A centred square, doubled about its pivot.
    rt->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rt->SetPivot({0.5f, 0.5f});
    rt->SetSizeDelta({100, 100});
    rt->SetAnchoredPosition({10, 0});
    r = LayoutRect(*rt, parent, {2, 2});
    // Scale 2 makes the square 200 wide about its pivot at x = 550, so its left edge is at 450;
    // the offset itself is not doubled.
    EXPECT_FLOAT_EQ(r.min.x, 540 + 10 - 100);
    EXPECT_FLOAT_EQ(r.max.y, 960 + 100);
}

TEST(Layout, TheInterfaceScalesWithTheWindowAndKeepsYUp) {
    EXPECT_FLOAT_EQ(InterfaceScale(1080, 1920), 1.0f);
    EXPECT_FLOAT_EQ(InterfaceScale(540, 960), 0.5f);
    const Vector2 ui = WindowToInterface({0, 960}, 540, 960);  // bottom left of the window
    EXPECT_FLOAT_EQ(ui.x, 0);
    EXPECT_FLOAT_EQ(ui.y, 0);
    // This window has another shape than the 1080 by 1920 layout, so the round trip shows that
    // both directions use the same scale and the same flip of y.
    const Vector2 back = InterfaceToWindow(WindowToInterface({123, 45}, 800, 600), 800, 600);
    EXPECT_NEAR(back.x, 123, 1e-3);
    EXPECT_NEAR(back.y, 45, 1e-3);
}

SDL_Event Key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    // Only the type and the scancode are set, so LiveInput has to tell keys apart by scancode and
    // not by the keysym's sym.
    e.key.keysym.scancode = code;
    return e;
}

TEST(LiveInputTest, KeysSteerWhileHeldAndThePointerTakesOverAfter) {
    LiveInput in;
    in.SetWindowSize(540, 960);
    engine::InputState s;
    in.Handle(Key(SDL_SCANCODE_W, true));
    in.Handle(Key(SDL_SCANCODE_RIGHT, true));
    in.Fill(1, 0.0, s);
    ASSERT_TRUE(s.joystick.has_value());
    EXPECT_NEAR(s.joystick->x, 0.7071f, 1e-3);  // a diagonal is no faster than a straight line
    EXPECT_NEAR(s.joystick->y, 0.7071f, 1e-3);
    EXPECT_TRUE(s.steeringKeys);  // steering on their own, without the pointer going down
    EXPECT_FALSE(s.pointerHeld);
    in.Handle(Key(SDL_SCANCODE_W, false));
    in.Handle(Key(SDL_SCANCODE_RIGHT, false));
    // The same state is filled again, so Fill must clear the joystick left from the frame before,
    // not just skip writing it.
    in.Fill(2, 0.0, s);
    EXPECT_FALSE(s.joystick.has_value());
    EXPECT_FALSE(s.steeringKeys);
    in.Handle(Key(SDL_SCANCODE_A, true));
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // The A key is still down here, so losing the focus has to drop held keys by itself.
    in.Handle(lost);  // no release would ever come
    in.Fill(3, 0.0, s);
    EXPECT_FALSE(s.steeringKeys);
}

TEST(LiveInputTest, APressIsThePointerInInterfacePixels) {
    LiveInput in;
    in.SetWindowSize(540, 960);
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.x = 270;
    down.button.y = 240;  // a quarter down the window
    EXPECT_TRUE(in.Handle(down));
    engine::InputState s;
    in.Fill(1, 0.0, s);
    EXPECT_TRUE(s.pointerHeld);
    EXPECT_FLOAT_EQ(s.pointerPosition.x, 540);
    // The window is half the layout's size, so x is 270 / 0.5 = 540, and y, counted from the
    // bottom, is (960 - 240) / 0.5 = 1440.
    EXPECT_FLOAT_EQ(s.pointerPosition.y, 1440);

    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    in.Handle(lost);
    in.Fill(2, 0.0, s);
    EXPECT_FALSE(s.pointerHeld);  // no release would ever come
}

TEST(ViewTest, TheCameraLooksAlongItsForwardAxis) {
    engine::Engine e;
    engine::Engine::Scope scope(e);
    auto& o = *engine::SceneObject::Create("cam");
    auto* cam = o.AddComponent<engine::Camera>();
    o.GetTransform().SetPositionAndRotation({0, 6, -8}, engine::Euler(36.87f, 0, 0));
    const View v = MakeView(cam, 540, 960);
    // A point on the forward axis must land in the middle of the picture, 270 by 480, whatever the
    // pitch.
    const auto ahead = v.WorldToScreen(Vector3{0, 6, -8} + o.GetTransform().Forward() * 10.0f);
    ASSERT_TRUE(ahead.has_value());
    EXPECT_NEAR(ahead->x, 270, 0.5);
    EXPECT_NEAR(ahead->y, 480, 0.5);
    // +x is to the right on the screen, up is up.
    const auto right = v.WorldToScreen(Vector3{1, 6, -8} + o.GetTransform().Forward() * 10.0f);
    EXPECT_GT(right->x, 270);
    const auto above = v.WorldToScreen(Vector3{0, 7, -8} + o.GetTransform().Forward() * 10.0f);
    // Window y grows downward, so a higher point has a smaller y.
    EXPECT_LT(above->y, 480);
    // The point is 12 units back along z, which puts it about 9.6 units behind the camera along
    // its tilted axis; such a point gives no position instead of a mirrored one.
    EXPECT_FALSE(v.WorldToScreen({0, 6, -20}).has_value());  // behind
    // Half the height, 480 pixels, covers 10 * tan(30°) = 5.77 units at this depth, so a unit is
    // about 83 pixels. This relies on a new camera having a vertical field of view of 60 degrees.
    EXPECT_NEAR(v.PixelsPerUnit(Vector3{0, 6, -8} + o.GetTransform().Forward() * 10.0f),
                480.0f / (10.0f * std::tan(glm::radians(30.0f))), 0.5f);
}

}  // namespace
}  // namespace tf::desktop
