#pragma once
#include <optional>
#include <vector>

#include "app/desktop/gl.h"
#include "app/desktop/view.h"
#include "platform/core/math.h"

namespace tf::engine {
class Engine;
class SceneObject;
class RectTransform;
class Canvas;
}  // namespace tf::engine

namespace tf::desktop {

// A rectangle of the interface, in interface pixels with y up (the engine's pointer convention).
struct UiRect {
    engine::Vector2 min{0.0f}, max{0.0f};
    engine::Vector2 Size() const { return max - min; }
    bool Contains(engine::Vector2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

// The interface is laid out for a portrait phone of this many pixels and scaled to the window.
inline constexpr engine::Vector2 kReferenceResolution{1080.0f, 1920.0f};
// Window pixels per interface pixel: the geometric mean of the two axes' ratios, so that a landscape
// window neither shrinks the interface to its height nor swells it to its width.
float InterfaceScale(int windowWidth, int windowHeight);
// A window pixel (origin top left) as an interface position (origin bottom left), and back.
engine::Vector2 WindowToInterface(engine::Vector2 window, int windowWidth, int windowHeight);
engine::Vector2 InterfaceToWindow(engine::Vector2 ui, int windowWidth, int windowHeight);

// Where a rectangle transform sits inside its parent's rectangle: the anchors pick a part of the parent,
// the size delta grows it, the anchored position moves the pivot from the anchors' reference point.
// `scale` (the object's local scale) grows the result about its pivot.
UiRect LayoutRect(const engine::RectTransform& rect, const UiRect& parent, engine::Vector2 scale = {1.0f, 1.0f});

// How far a world-space label must move to stay readable: into `free` (the window) by the least move,
// then up or down, whichever is shorter and stays inside `free`, until it overlaps none of the rectangles
// `placed` before it (the screen's own widgets along the top, labels placed earlier). All rectangles in window pixels
// (y down). A label larger than `free` keeps its top inside; one that cannot be cleared stays where the
// first step put it.
engine::Vector2 KeepOnScreen(const UiRect& label, const UiRect& free, const std::vector<UiRect>& placed);

// A widget drawn this frame and where, in window points.
struct DrawnWidget {
    engine::SceneObject* object = nullptr;
    engine::Vector2 min{0.0f}, max{0.0f};
};

// Draws every live canvas of the scene through Dear ImGui (between NewFrame and Render): images with
// their colour, sprite and fill amount, text labels, sliders, all placed by their rectangle transforms;
// world-space canvases hang at their object's projected position, in interface pixels times the
// object's scale, under the screen's canvases; those that keep on screen are moved by KeepOnScreen
// (topmost first) while the object they hang over is in view. Then the floating joystick
// where the press began. Needs a current ImGui context.
class InterfaceRenderer {
public:
    explicit InterfaceRenderer(TextureCache& textures) : _textures(textures) {}
    void Draw(engine::Engine& engine, const View& view);
    // Last frame's widgets, front last.
    const std::vector<DrawnWidget>& Widgets() const { return _widgets; }
    // Last frame's screen widgets along the top edge that labels in the world keep clear of (window
    // pixels, y down).
    const std::vector<UiRect>& Covered() const { return _covered; }
private:
    struct Space;
    void DrawTree(engine::SceneObject& object, const UiRect& parent, const Space& space, bool root);
    // The rectangle a canvas's visible widgets cover, in its own interface pixels.
    static std::optional<UiRect> Bounds(engine::SceneObject& object, const UiRect& parent, bool root);
    void DrawWorldCanvases(const std::vector<engine::Canvas*>& canvases, const View& view);
    void DrawJoystick(engine::Engine& engine, const View& view);

    TextureCache& _textures;
    std::vector<DrawnWidget> _widgets;
    std::vector<UiRect> _covered;
    float _topBandLimit = 0.0f;  // window y: screen widgets that start above it and are no taller cover
};

}  // namespace tf::desktop
