#pragma once
#include <memory>
#include <string>

#include "platform/core/component.h"
#include "platform/core/math.h"
#include "platform/render/texture.h"

namespace tf::engine {

namespace io {
template <class T>
class TypeBuilder;
template <class E>
struct EnumInfo;
}  // namespace io

// A rectangle of the interface, next to the object's Transform (which keeps its scale and rotation):
// position of the pivot relative to the anchors, and size, both in interface pixels.
class RectTransform final : public Component {
public:
    Vector2 AnchoredPosition() const { return _anchoredPosition; }
    void SetAnchoredPosition(Vector2 p) { _anchoredPosition = p; }
    Vector2 SizeDelta() const { return _sizeDelta; }
    void SetSizeDelta(Vector2 s) { _sizeDelta = s; }
    Vector2 AnchorMin() const { return _anchorMin; }
    Vector2 AnchorMax() const { return _anchorMax; }
    void SetAnchors(Vector2 min, Vector2 max) {
        _anchorMin = min;
        _anchorMax = max;
    }
    Vector2 Pivot() const { return _pivot; }
    void SetPivot(Vector2 p) { _pivot = p; }
    // Where the rectangle lies on the screen, in interface pixels from the bottom-left corner: laid out in
    // the rectangle of the nearest parent that has one, or in the whole screen. Scale is left out, so a
    // pulsing widget keeps a steady rectangle.
    Rect ScreenRect() const;
    // The object's local scale, for tweens that pulse a widget.
    Vector3 LocalScale() const;
    void SetLocalScale(const Vector3& s);

    static void Describe(io::TypeBuilder<RectTransform>& t);

private:
    Vector2 _anchoredPosition{0.0f, 0.0f};
    Vector2 _sizeDelta{100.0f, 100.0f};
    Vector2 _anchorMin{0.5f, 0.5f}, _anchorMax{0.5f, 0.5f};
    Vector2 _pivot{0.5f, 0.5f};
};

enum class CanvasRenderMode { ScreenSpaceOverlay, WorldSpace };

// The root of a piece of interface: its widgets are drawn when it is active in the hierarchy.
class Canvas final : public Component {
public:
    CanvasRenderMode RenderMode() const { return _renderMode; }
    int SortingOrder() const { return _sortingOrder; }
    void SetSortingOrder(int order) { _sortingOrder = order; }
    // A world-space canvas that stays inside the free part of the screen (below the interface along the
    // top edge, above the bottom) while the object it hangs over is on screen.
    bool KeepOnScreen() const { return _keepOnScreen; }
    static void Describe(io::TypeBuilder<Canvas>& t);

private:
    CanvasRenderMode _renderMode = CanvasRenderMode::ScreenSpaceOverlay;
    int _sortingOrder = 0;
    bool _keepOnScreen = false;
};

// A widget drawn in one colour (multiplied with its picture, if any).
class Graphic : public Component {
public:
    Color GetColor() const { return _color; }
    void SetColor(const Color& c) { _color = c; }
    // The rectangle transform on the same object, if any.
    RectTransform* GetRectTransform() const { return GetComponent<RectTransform>(); }

protected:
    Graphic() = default;
    Color _color = Color::White();
};

enum class ImageType { Simple, Filled };

// A picture; a filled image shows only `FillAmount()` of it (0..1).
class Image final : public Graphic {
public:
    const std::shared_ptr<Sprite>& GetSprite() const { return _sprite; }
    void SetSprite(std::shared_ptr<Sprite> s) { _sprite = std::move(s); }
    float FillAmount() const { return _fillAmount; }
    void SetFillAmount(float amount) { _fillAmount = Clamp01(amount); }
    ImageType Type() const { return _type; }
    void SetType(ImageType t) { _type = t; }
    static void Describe(io::TypeBuilder<Image>& t);

private:
    std::shared_ptr<Sprite> _sprite;
    float _fillAmount = 1.0f;
    ImageType _type = ImageType::Simple;
};

// A line of text.
class TextLabel final : public Graphic {
public:
    const std::string& Text() const { return _text; }
    void SetText(std::string text) { _text = std::move(text); }
    float FontSize() const { return _fontSize; }
    void SetFontSize(float size) { _fontSize = size; }
    // A dark edge around the letters, in interface pixels (0: none), for text over a busy background.
    float OutlineWidth() const { return _outlineWidth; }
    static void Describe(io::TypeBuilder<TextLabel>& t);

private:
    std::string _text;
    float _fontSize = 36.0f;
    float _outlineWidth = 0.0f;
};

// A bar whose value stays within [MinValue(), MaxValue()].
class Slider final : public Component {
public:
    float Value() const { return _value; }
    void SetValue(float v);
    float MinValue() const { return _minValue; }
    float MaxValue() const { return _maxValue; }
    // A new range clamps the value into it; a reversed range is put in order.
    void SetRange(float min, float max);
    // Where the value sits in the range, 0..1.
    float NormalizedValue() const { return InverseLerp(_minValue, _maxValue, _value); }
    static void Describe(io::TypeBuilder<Slider>& t);

protected:
    void Awake() override;

private:
    float _minValue = 0.0f;
    float _maxValue = 1.0f;
    float _value = 0.0f;
};

}  // namespace tf::engine
