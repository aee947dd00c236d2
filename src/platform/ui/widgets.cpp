/*
 * Names the widgets' fields and enum values for scene data, places rectangles on the screen and
 * keeps slider values in range. Each Describe binds names straight to private fields, past the
 * setters, so rules between fields need another place: Slider::Awake applies its own.
 * RectTransform::ScreenRect works from the parents' rectangles and Screen::Size on every call,
 * with nothing cached.
 */
#include "platform/ui/widgets.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/io/registry.h"
#include "platform/render/assets.h"
#include "platform/ui/input.h"

namespace tf::engine {

namespace io {
template <>
struct EnumInfo<CanvasRenderMode> {
    static constexpr std::array<std::pair<std::string_view, CanvasRenderMode>, 2> kValues{
        {{"ScreenSpaceOverlay", CanvasRenderMode::ScreenSpaceOverlay}, {"WorldSpace", CanvasRenderMode::WorldSpace}}};
};
template <>
struct EnumInfo<ImageType> {
    static constexpr std::array<std::pair<std::string_view, ImageType>, 2> kValues{
        {{"Simple", ImageType::Simple}, {"Filled", ImageType::Filled}}};
};
}  // namespace io

Rect RectTransform::ScreenRect() const {
    Rect parent{0.0f, 0.0f, Screen::Size().x, Screen::Size().y};
    for (SceneObject* p = GetObject().Parent(); p; p = p->Parent())
        if (auto* r = p->GetComponent<RectTransform>()) {
            // The parent finds its own parent rectangle the same way, so the search stops at the
            // nearest one.
            parent = r->ScreenRect();
            break;
        }
    const Vector2 origin{parent.x, parent.y}, size{parent.width, parent.height};
    // With the default fields on a 1080 x 1920 screen, the anchors meet at (540, 960), anchorSize
    // is zero, `own` is (100, 100) and the corner lands at (490, 910). Anchors (0, 0) and (1, 1)
    // stretch instead: a size delta of -20 with a centred pivot leaves 10 pixels on each side.
    const Vector2 anchorMin = origin + _anchorMin * size;
    const Vector2 anchorSize = (_anchorMax - _anchorMin) * size;
    const Vector2 own = anchorSize + _sizeDelta;
    const Vector2 pivot = anchorMin + anchorSize * _pivot + _anchoredPosition;
    const Vector2 min = pivot - own * _pivot;
    return Rect{min.x, min.y, own.x, own.y};
}

Vector3 RectTransform::LocalScale() const { return GetTransform().LocalScale(); }
void RectTransform::SetLocalScale(const Vector3& s) { GetTransform().SetLocalScale(s); }

void RectTransform::Describe(io::TypeBuilder<RectTransform>& t) {
    t.Field("_anchoredPosition", &RectTransform::_anchoredPosition);
    t.Field("_sizeDelta", &RectTransform::_sizeDelta);
    t.Field("_anchorMin", &RectTransform::_anchorMin);
    t.Field("_anchorMax", &RectTransform::_anchorMax);
    t.Field("_pivot", &RectTransform::_pivot);
}

void Canvas::Describe(io::TypeBuilder<Canvas>& t) {
    t.Field("_renderMode", &Canvas::_renderMode);
    t.Field("_sortingOrder", &Canvas::_sortingOrder);
    t.Field("_keepOnScreen", &Canvas::_keepOnScreen);
}

void Image::Describe(io::TypeBuilder<Image>& t) {
    t.Field("_color", &Image::_color);
    t.Field("_sprite", &Image::_sprite);
    t.Field("_fillAmount", &Image::_fillAmount).Range(0.0, 1.0);
    t.Field("_type", &Image::_type);
}

void TextLabel::Describe(io::TypeBuilder<TextLabel>& t) {
    t.Field("_text", &TextLabel::_text);
    t.Field("_color", &TextLabel::_color);
    t.Field("_fontSize", &TextLabel::_fontSize).Positive();
    t.Field("_outlineWidth", &TextLabel::_outlineWidth).Range(0.0, 32.0);
}

void Slider::Describe(io::TypeBuilder<Slider>& t) {
    t.Field("_minValue", &Slider::_minValue);
    t.Field("_maxValue", &Slider::_maxValue);
    t.Field("_value", &Slider::_value);
}

// Puts a reversed range or an outside value from scene data in order.
void Slider::Awake() { SetRange(_minValue, _maxValue); }

// std::clamp needs min <= max, which SetRange establishes before it calls this.
void Slider::SetValue(float v) { _value = std::clamp(v, _minValue, _maxValue); }

void Slider::SetRange(float min, float max) {
    // SetRange(10, 0) with a value of 12 gives the range 0..10 and the value 10.
    _minValue = std::min(min, max);
    _maxValue = std::max(min, max);
    SetValue(_value);
}

}  // namespace tf::engine
