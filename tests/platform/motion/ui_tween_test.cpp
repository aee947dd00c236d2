/*
 * Animates the colour alpha and fill amount of UI widgets and checks that a fade leaves red, green
 * and blue alone. The second test destroys the widget in mid-fade and expects the tween to end
 * without counting as complete.
 */
#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "platform/motion/tween.h"
#include "platform/ui/widgets.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using namespace tf::engine;

TEST(WidgetTween, FadesOfImageAndTextAndFillAmountKeepTheOtherChannels) {
    TestEngine t;
    SceneObject* o = SceneObject::Create("Caption");
    auto* image = o->AddComponent<Image>();
    auto* label = o->AddComponent<TextLabel>();
    image->SetColor({0.2f, 0.4f, 0.6f, 1.0f});
    label->SetColor({1, 0, 0, 0.5f});
    Tweens::Fade(*image, 0.0f, 0.5f).SetEase(Ease::Linear);
    Tweens::Fade(*label, 0.0f, 0.5f).SetEase(Ease::Linear);
    // This runs beside the fade on the same image, so neither tween may disturb the other. Halfway
    // from 1 to 0.25 is 0.625.
    Tweens::FillAmount(*image, 0.25f, 0.5f).SetEase(Ease::Linear);
    t.Frames(15);
    EXPECT_NEAR(image->GetColor().a, 0.5f, 1e-3f);
    EXPECT_NEAR(label->GetColor().a, 0.25f, 1e-3f);
    EXPECT_NEAR(image->FillAmount(), 0.625f, 1e-3f);
    t.Frames(15);
    EXPECT_EQ(image->GetColor(), (Color{0.2f, 0.4f, 0.6f, 0.0f}));
    EXPECT_EQ(label->GetColor(), (Color{1, 0, 0, 0.0f}));
    EXPECT_FLOAT_EQ(image->FillAmount(), 0.25f);
}

TEST(WidgetTween, DestroyingTheWidgetEndsItsFade) {
    TestEngine t;
    SceneObject* o = SceneObject::Create("Cover");
    auto* image = o->AddComponent<Image>();
    Tween fade = Tweens::Fade(*image, 0.0f, 1.0f);
    t.Frames(5);
    // Only the component is destroyed here, not its object, so the fade has to be tied to the
    // widget itself.
    Destroy(image);
    t.Frames(60);
    EXPECT_FALSE(fade.IsActive());
    EXPECT_FALSE(fade.IsComplete());
}

}  // namespace
}  // namespace tf::test
