/*
 * Builds widget tweens from the generic float, colour and vector makers, passing the widget both
 * as the value's owner and as the target, so the tween ends when the widget is destroyed.
 */
#include "platform/motion/tween.h"
#include "platform/ui/widgets.h"

namespace tf::engine {

Tween Tweens::Fade(Graphic& g, float alpha, float duration) {
    Graphic* w = &g;
    return Float(
        w, [w] { return w->GetColor().a; },
        [w](float a) {
            // Reads the colour afresh on each update, so changes others make to red, green and
            // blue survive the fade.
            Color c = w->GetColor();
            c.a = a;
            w->SetColor(c);
        },
        alpha, duration);
}

Tween Tweens::Colour(Graphic& g, const Color& to, float duration) {
    Graphic* w = &g;
    return Colour(w, [w] { return w->GetColor(); }, [w](Color c) { w->SetColor(c); }, to, duration);
}

Tween Tweens::FillAmount(Image& image, float to, float duration) {
    Image* i = &image;
    return Float(i, [i] { return i->FillAmount(); }, [i](float v) { i->SetFillAmount(v); }, to, duration);
}

Tween Tweens::Scale(RectTransform& r, const Vector3& to, float duration) {
    RectTransform* rt = &r;
    return Vector(rt, [rt] { return rt->LocalScale(); }, [rt](Vector3 v) { rt->SetLocalScale(v); }, to, duration);
}

}  // namespace tf::engine
