#include "app/desktop/interface.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <imgui.h>

#include "platform/core/engine.h"
#include "platform/ui/button.h"
#include "platform/ui/input.h"
#include "platform/ui/joystick.h"
#include "platform/ui/widgets.h"

namespace tf::desktop {
using engine::Color;
using engine::Vector2;
using engine::Vector3;

float InterfaceScale(int w, int h) {
    const float sx = static_cast<float>(std::max(w, 1)) / kReferenceResolution.x;
    const float sy = static_cast<float>(std::max(h, 1)) / kReferenceResolution.y;
    // The geometric mean of the two ratios: a window twice the reference width and half its height
    // still gives 1. Clamping the sides to 1 above keeps the scale positive for an empty window,
    // so WindowToInterface can divide by it.
    return std::sqrt(sx * sy);
}

Vector2 WindowToInterface(Vector2 p, int w, int h) {
    const float s = InterfaceScale(w, h);
    // Flips y as well as scaling: with a height of 720 and a scale of 0.5, window y 700 becomes
    // (720 - 700) / 0.5 = 40 above the bottom.
    return {p.x / s, (static_cast<float>(h) - p.y) / s};
}

Vector2 InterfaceToWindow(Vector2 p, int w, int h) {
    const float s = InterfaceScale(w, h);
    return {p.x * s, static_cast<float>(h) - p.y * s};
}

UiRect LayoutRect(const engine::RectTransform& r, const UiRect& parent, Vector2 scale) {
    const Vector2 ps = parent.Size();
    const Vector2 aMin = parent.min + ps * r.AnchorMin();
    const Vector2 aMax = parent.min + ps * r.AnchorMax();
    // SizeDelta adds to the span between the anchors, so it is the whole size when they coincide
    // and an inset when it is negative and they are apart. For a parent spanning 0 to 200, both
    // anchors at 0.5, a delta of 50, an offset of 10, pivot 0.5 and scale 1, the pivot lands at
    // 110 and the rectangle spans 85 to 135. Scaling the size before placing it makes the object
    // grow around its pivot.
    const Vector2 size = (aMax - aMin + r.SizeDelta()) * scale;
    const Vector2 pivot = aMin + (aMax - aMin) * r.Pivot() + r.AnchoredPosition();
    UiRect out;
    out.min = pivot - size * r.Pivot();
    out.max = out.min + size;
    return out;
}

// How interface positions of one canvas reach the window: origin and pixels per interface pixel.
struct InterfaceRenderer::Space {
    Vector2 origin{0.0f};  // window pixel of interface (0, 0)
    float scale = 1.0f;
    bool world = false;  // a canvas hanging in the world
    ImVec2 ToWindow(Vector2 p) const { return {origin.x + p.x * scale, origin.y - p.y * scale}; }
};

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

bool Overlap(const UiRect& a, const UiRect& b) {
    return a.min.x < b.max.x && b.min.x < a.max.x && a.min.y < b.max.y && b.min.y < a.max.y;
}

ImU32 ToIm(Color c) {
    // Clamping keeps an out-of-range channel from spilling into its neighbours in the packed
    // colour; 0.5 becomes 128.
    auto ch = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return IM_COL32(ch(c.r), ch(c.g), ch(c.b), ch(c.a));
}

// A picture cut to a pie from the top, clockwise, showing `fill` of the turn (a dial).
void RadialImage(ImDrawList& dl, ImTextureID tex, ImVec2 a, ImVec2 b, ImVec2 uvA, ImVec2 uvB, float fill, ImU32 col) {
    constexpr int kSteps = 48;
    // The number of triangles follows the fill, so the arc stays equally fine: a quarter turn
    // takes 12. The caller passes fills strictly between 0 and 1.
    const int steps = std::max(1, static_cast<int>(std::ceil(kSteps * fill)));
    const ImVec2 c{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
    const ImVec2 half{(b.x - a.x) * 0.5f, (b.y - a.y) * 0.5f};
    auto uvAt = [&](ImVec2 p) {
        const float tx = (p.x - a.x) / (b.x - a.x), ty = (p.y - a.y) / (b.y - a.y);
        return ImVec2{uvA.x + (uvB.x - uvA.x) * tx, uvA.y + (uvB.y - uvA.y) * ty};
    };
    // Points on the rectangle's edge in the direction of each angle, so the full dial fills the rectangle.
    auto edge = [&](float angle) {
        const float dx = std::sin(angle), dy = -std::cos(angle);
        // Dividing by the larger component pushes the direction out to a square's border: at 45
        // degrees both are about 0.707, k is about 1.414, and the point is the corner. The half
        // sizes then stretch the square to the rectangle.
        const float k = 1.0f / std::max(std::abs(dx), std::abs(dy));
        return ImVec2{c.x + dx * k * half.x, c.y + dy * k * half.y};
    };
    dl.PushTextureID(tex);
    // The reservation must match exactly what the loop writes, three vertices and three indices
    // per step.
    dl.PrimReserve(steps * 3, steps * 3);
    for (int i = 0; i < steps; ++i) {
        const float a0 = 2.0f * kPi * fill * static_cast<float>(i) / static_cast<float>(steps);
        const float a1 = 2.0f * kPi * fill * static_cast<float>(i + 1) / static_cast<float>(steps);
        const ImVec2 p0 = edge(a0), p1 = edge(a1);
        // Read before the vertices are written, because each PrimWriteVtx advances the counter.
        const auto idx = static_cast<ImDrawIdx>(dl._VtxCurrentIdx);
        dl.PrimWriteVtx(c, uvAt(c), col);
        dl.PrimWriteVtx(p0, uvAt(p0), col);
        dl.PrimWriteVtx(p1, uvAt(p1), col);
        dl.PrimWriteIdx(idx);
        dl.PrimWriteIdx(static_cast<ImDrawIdx>(idx + 1));
        dl.PrimWriteIdx(static_cast<ImDrawIdx>(idx + 2));
    }
    dl.PopTextureID();
}
}  // namespace

Vector2 KeepOnScreen(const UiRect& label, const UiRect& free, const std::vector<UiRect>& placed) {
    // Along one axis, the least move into [fLo, fHi]; a label too large for it keeps its top (left) in.
    auto into = [](float lo, float hi, float fLo, float fHi) {
        if (hi - lo > fHi - fLo || lo < fLo) return fLo - lo;
        if (hi > fHi) return fHi - hi;
        return 0.0f;
    };
    const Vector2 first{into(label.min.x, label.max.x, free.min.x, free.max.x),
                        into(label.min.y, label.max.y, free.min.y, free.max.y)};
    const UiRect r{label.min + first, label.max + first};
    // A clear place is where the label stays or just above or below a placed label: try those, the
    // shortest move first.
    constexpr float kGap = 2.0f;
    std::vector<float> moves{0.0f};
    for (const UiRect& p : placed)
        if (p.min.x < r.max.x && r.min.x < p.max.x) {
            moves.push_back(p.min.y - kGap - r.max.y);
            moves.push_back(p.max.y + kGap - r.min.y);
        }
    std::stable_sort(moves.begin(), moves.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    for (const float dy : moves) {
        const UiRect at{{r.min.x, r.min.y + dy}, {r.max.x, r.max.y + dy}};
        if (dy != 0.0f && (at.min.y < free.min.y || at.max.y > free.max.y)) continue;
        if (std::none_of(placed.begin(), placed.end(), [&](const UiRect& p) { return Overlap(at, p); }))
            return first + Vector2{0.0f, dy};
    }
    return first;
}

void InterfaceRenderer::DrawTree(engine::SceneObject& o, const UiRect& parent, const Space& space, bool root) {
    if (!o.ActiveInHierarchy()) return;
    if (!root && o.GetComponent<engine::Canvas>()) return;  // a nested canvas is drawn on its own
    UiRect rect = parent;
    if (auto* rt = o.GetComponent<engine::RectTransform>(); rt && !root) {
        const Vector3 s = o.GetTransform().LocalScale();
        rect = LayoutRect(*rt, parent, {s.x, s.y});
    }
    ImDrawList& dl = *ImGui::GetBackgroundDrawList();
    const ImVec2 a = space.ToWindow({rect.min.x, rect.max.y});  // top left in the window
    const ImVec2 b = space.ToWindow({rect.max.x, rect.min.y});
    bool drewGraphic = false;
    bool shown = false;  // something not see-through was drawn
    constexpr float kSeeThrough = 0.05f;
    for (const auto& comp : o.Components()) {
        if (!comp->IsLive()) continue;
        if (auto* image = dynamic_cast<engine::Image*>(comp.get())) {
            const ImU32 col = ToIm(image->GetColor());
            const float fill = image->Type() == engine::ImageType::Filled ? image->FillAmount() : 1.0f;
            drewGraphic = true;
            if (fill <= 0.0f) continue;
            shown = shown || image->GetColor().a > kSeeThrough;
            const auto& sprite = image->GetSprite();
            ImTextureID tex = nullptr;
            ImVec2 uvA{0, 0}, uvB{1, 1};
            if (sprite && sprite->Texture()) {
                tex = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(_textures.Get(sprite->Texture())));
                const engine::Rect r = sprite->GetRect();
                const float tw = static_cast<float>(sprite->Texture()->Width());
                const float th = static_cast<float>(sprite->Texture()->Height());
                // Rows are stored bottom-up: the top of the picture is the larger v.
                uvA = {r.x / tw, (r.y + r.height) / th};
                uvB = {(r.x + r.width) / tw, r.y / th};
            } else {
                tex = reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(_textures.Get(nullptr)));
            }
            const float w = b.x - a.x, h = b.y - a.y;
            const bool dial = std::abs(w - h) <= 0.1f * std::max(w, h);
            if (fill >= 1.0f) {
                dl.AddImage(tex, a, b, uvA, uvB, col);
            } else if (dial) {
                RadialImage(dl, tex, a, b, uvA, uvB, fill, col);
            } else {
                // A bar fills from the left.
                const ImVec2 bb{a.x + w * fill, b.y};
                const ImVec2 uvb{uvA.x + (uvB.x - uvA.x) * fill, uvB.y};
                dl.AddImage(tex, a, bb, uvA, uvb, col);
            }
        } else if (auto* label = dynamic_cast<engine::TextLabel*>(comp.get())) {
            drewGraphic = true;
            if (label->Text().empty()) continue;
            shown = shown || label->GetColor().a > kSeeThrough;
            ImFont* font = ImGui::GetFont();
            const float size = std::max(label->FontSize() * space.scale, 6.0f);
            const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, 0.0f, label->Text().c_str());
            const ImVec2 at{(a.x + b.x - ext.x) * 0.5f, (a.y + b.y - ext.y) * 0.5f};
            const float alpha = std::clamp(label->GetColor().a, 0.0f, 1.0f);
            if (const float edge = label->OutlineWidth() * space.scale; edge > 0.0f) {
                // The letters drawn dark at the four diagonals round their own place: an outline that
                // reads over any colour (four copies cover the strokes' corners as well as eight would).
                const ImU32 dark = IM_COL32(10, 10, 16, static_cast<int>(230 * alpha));
                const float d = std::max(edge, 1.0f) * std::numbers::sqrt2_v<float> * 0.5f;
                for (const ImVec2 o : {ImVec2{-d, -d}, ImVec2{d, -d}, ImVec2{-d, d}, ImVec2{d, d}})
                    dl.AddText(font, size, {at.x + o.x, at.y + o.y}, dark, label->Text().c_str());
            } else {
                // A dark edge keeps white captions readable over the bright ground.
                const ImU32 shadow = IM_COL32(0, 0, 0, static_cast<int>(120 * alpha));
                dl.AddText(font, size, {at.x + 1.5f, at.y + 1.5f}, shadow, label->Text().c_str());
            }
            dl.AddText(font, size, at, ToIm(label->GetColor()), label->Text().c_str());
        } else if (auto* slider = dynamic_cast<engine::Slider*>(comp.get())) {
            // A slider whose picture is made of child images draws through them.
            if (o.GetComponentInChildren<engine::Graphic>() && !o.GetComponent<engine::Graphic>()) continue;
            dl.AddRectFilled(a, b, IM_COL32(30, 30, 40, 160), (b.y - a.y) * 0.5f);
            const float fx = a.x + (b.x - a.x) * slider->NormalizedValue();
            if (fx > a.x) dl.AddRectFilled(a, {fx, b.y}, IM_COL32(255, 255, 255, 230), (b.y - a.y) * 0.5f);
            drewGraphic = shown = true;
        }
    }
    if (drewGraphic) _widgets.push_back({&o, {a.x, a.y}, {b.x, b.y}});
    // The screen's bar, buttons and captions along the top edge (a screen-wide cover is none of them):
    // labels in the world keep clear of them.
    if (!space.world && shown && a.y <= _topBandLimit && b.y - a.y <= _topBandLimit)
        _covered.push_back({{a.x, a.y}, {b.x, b.y}});
    for (const auto& child : o.Children()) DrawTree(*child, rect, space, false);
}

void InterfaceRenderer::DrawJoystick(engine::Engine& engine, const View& view) {
    const auto* input = engine.TryGet<engine::InputSystem>();
    if (!input || !input->State().pointerHeld) return;
    // A press on a button is a click: no stick appears under the finger.
    if (engine::IsOnShownButton(input->PressOrigin())) return;
    const engine::FloatingJoystick* stick = nullptr;
    for (auto* j : engine.FindObjectsOfType<engine::FloatingJoystick>())
        if (j->IsLive()) {
            stick = j;
            break;
        }
    if (!stick) return;
    const float s = InterfaceScale(view.width, view.height);
    const Vector2 origin = InterfaceToWindow(input->PressOrigin(), view.width, view.height);
    const float range = stick->HandleRange() * s;
    const Vector2 d = stick->Direction();
    ImDrawList& dl = *ImGui::GetForegroundDrawList();
    dl.AddCircleFilled({origin.x, origin.y}, range, IM_COL32(20, 20, 30, 90), 48);
    dl.AddCircle({origin.x, origin.y}, range, IM_COL32(255, 255, 255, 200), 48, std::max(2.0f, 6.0f * s));
    dl.AddCircleFilled({origin.x + d.x * range, origin.y - d.y * range}, range * 0.45f, IM_COL32(255, 255, 255, 230), 32);
}

std::optional<UiRect> InterfaceRenderer::Bounds(engine::SceneObject& o, const UiRect& parent, bool root) {
    if (!o.ActiveInHierarchy() || (!root && o.GetComponent<engine::Canvas>())) return std::nullopt;
    UiRect rect = parent;
    if (auto* rt = o.GetComponent<engine::RectTransform>(); rt && !root) {
        const Vector3 s = o.GetTransform().LocalScale();
        rect = LayoutRect(*rt, parent, {s.x, s.y});
    }
    std::optional<UiRect> out;
    for (const auto& comp : o.Components())
        if (comp->IsLive() && dynamic_cast<engine::Graphic*>(comp.get())) out = rect;
    for (const auto& child : o.Children())
        if (const auto c = Bounds(*child, rect, false))
            out = out ? UiRect{glm::min(out->min, c->min), glm::max(out->max, c->max)} : *c;
    return out;
}

void InterfaceRenderer::DrawWorldCanvases(const std::vector<engine::Canvas*>& canvases, const View& view) {
    struct Hung {
        engine::SceneObject* object;
        Space space;
        UiRect root;
        float distance;  // from the camera
    };
    std::vector<Hung> loose, kept;
    const auto inWindow = [&](const std::optional<Vector2>& p) {
        return p && p->x >= 0.0f && p->y >= 0.0f && p->x <= static_cast<float>(view.width) &&
               p->y <= static_cast<float>(view.height);
    };
    for (engine::Canvas* c : canvases) {
        engine::SceneObject& o = c->GetObject();
        const Vector3 at = o.GetTransform().Position();
        auto screen = view.WorldToScreen(at);
        // What the canvas hangs over (a building under its indicators) is in view when some point of the
        // upright between its foot and the canvas is.
        const engine::SceneObject* over = o.Parent();
        bool keep = false;
        std::optional<Vector2> base;
        if (c->KeepOnScreen() && over) {
            const Vector3 foot = over->GetTransform().Position();
            base = view.WorldToScreen(foot);
            for (int i = 0; i <= 4 && !keep; ++i) keep = inWindow(view.WorldToScreen(glm::mix(foot, at, i / 4.0f)));
        }
        if (!screen && keep) screen = base;
        if (!screen) continue;
        Hung h{&o, {}, {}, glm::length(at - view.cameraPosition)};
        h.space.world = true;
        // Widgets over things in the world keep their interface size whatever the distance, so that a
        // dial reads the same over a near building and a far one.
        h.space.scale = o.GetTransform().LossyScale().x * InterfaceScale(view.width, view.height);
        h.space.origin = *screen;
        const auto* rt = o.GetComponent<engine::RectTransform>();
        const Vector2 size = rt ? rt->SizeDelta() : Vector2{100.0f, 100.0f};
        const Vector2 pivot = rt ? rt->Pivot() : Vector2{0.5f, 0.5f};
        h.root.min = -size * pivot;
        h.root.max = h.root.min + size;
        (keep ? kept : loose).push_back(h);
    }
    for (const Hung& h : loose) DrawTree(*h.object, h.root, h.space, true);
    // Labels take their places from the top of the window down, so that two pushed together keep the
    // order their buildings show on screen; the farthest are drawn first, under the nearer.
    struct Place {
        Hung* hung;
        UiRect rect;
    };
    std::vector<Place> places;
    for (Hung& h : kept)
        if (const auto bounds = Bounds(*h.object, h.root, true)) {
            const ImVec2 a = h.space.ToWindow({bounds->min.x, bounds->max.y});
            const ImVec2 b = h.space.ToWindow({bounds->max.x, bounds->min.y});
            places.push_back({&h, {{a.x, a.y}, {b.x, b.y}}});
        }
    std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
        return a.rect.min.y != b.rect.min.y ? a.rect.min.y < b.rect.min.y : a.hung->distance < b.hung->distance;
    });
    const UiRect window{{0.0f, 0.0f}, {static_cast<float>(view.width), static_cast<float>(view.height)}};
    std::vector<UiRect> placed = _covered;
    for (Place& p : places) {
        const Vector2 move = KeepOnScreen(p.rect, window, placed);
        p.hung->space.origin += move;
        placed.push_back({p.rect.min + move, p.rect.max + move});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Hung& a, const Hung& b) { return a.distance > b.distance; });
    for (const Hung& h : kept) DrawTree(*h.object, h.root, h.space, true);
}

void InterfaceRenderer::Draw(engine::Engine& engine, const View& view) {
    _widgets.clear();
    _covered.clear();
    _topBandLimit = static_cast<float>(view.height) * 0.25f;
    std::vector<engine::Canvas*> screen, world;
    for (auto* c : engine.FindObjectsOfType<engine::Canvas>())
        if (c->IsLive()) (c->RenderMode() == engine::CanvasRenderMode::WorldSpace ? world : screen).push_back(c);
    const auto bySortingOrder = [](const engine::Canvas* a, const engine::Canvas* b) {
        return a->SortingOrder() < b->SortingOrder();
    };
    std::stable_sort(screen.begin(), screen.end(), bySortingOrder);
    std::stable_sort(world.begin(), world.end(), bySortingOrder);
    // The screen's canvases are laid out first, so that labels in the world know what space they leave,
    // but drawn over the world's: two channels of the one list.
    ImDrawList& dl = *ImGui::GetBackgroundDrawList();
    ImDrawListSplitter channels;
    channels.Split(&dl, 2);
    channels.SetCurrentChannel(&dl, 1);
    for (engine::Canvas* c : screen) {
        Space space;
        space.scale = InterfaceScale(view.width, view.height);
        space.origin = {0.0f, static_cast<float>(view.height)};
        const UiRect root{{0.0f, 0.0f},
                          {static_cast<float>(view.width) / space.scale, static_cast<float>(view.height) / space.scale}};
        DrawTree(c->GetObject(), root, space, true);
    }
    std::vector<DrawnWidget> over = std::move(_widgets);
    _widgets.clear();
    channels.SetCurrentChannel(&dl, 0);
    DrawWorldCanvases(world, view);
    channels.Merge(&dl);
    _widgets.insert(_widgets.end(), over.begin(), over.end());
    DrawJoystick(engine, view);
}

}  // namespace tf::desktop
