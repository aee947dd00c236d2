/*
 * Loads small scenes from JSON text and checks how interface widgets change as time passes: fading
 * captions and covers, a target shown between two times, a pulsing scale, and a joystick canvas
 * that is switched off. The table tests list checkpoints in engine seconds and run forward by the
 * difference to Now(), so the checkpoints of a case must be in rising order. Many checkpoints lie
 * slightly before or after a change, which keeps the results clear of the exact frame on which it
 * happens.
 */
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "feedback/interface_widgets.h"
#include "match/match_engine.h"
#include "platform/ui/input.h"
#include "platform/ui/joystick.h"
#include "platform/ui/widgets.h"

namespace tf {
namespace {

using engine::Image;
using engine::TextLabel;
using test::MatchEngine;

TEST(TextDestroyer, FadesBackingAndTextAfterItsDelayAndLeavesThemInPlace) {
    struct Case {
        // Seconds before the fade begins and seconds it lasts. With delay 2 and fade 1 the alpha
        // is untouched at 1.95, partly gone at 2.5 and 0 at 3.05; a fade of 0 drops it at once
        // after the delay.
        float delay, fade;
        // (seconds, expected alpha of both, or -1 for "between the start and 0")
        std::vector<std::pair<double, float>> checks;
    };
    const Case cases[] = {
        {0.0f, 1.0f, {{1.0 / 60.0, -1.0f}, {0.5, -1.0f}, {1.05, 0.0f}}},  // fading from the first frame
        {2.0f, 1.0f, {{1.95, 0.5f}, {2.5, -1.0f}, {3.05, 0.0f}}},
        {1.0f, 0.0f, {{0.95, 0.5f}, {1.05, 0.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("delay {} fade {}", c.delay, c.fade));
        MatchEngine e;
        // Image and text both start at alpha 0.5, which shows that the fade leaves from the
        // component's own alpha and not from 1. Doubled braces are how fmt writes a single one.
        e.Load(fmt::format(R"({{"objects": [{{"id": "caption", "name": "Caption", "components": [
          {{"type": "Image", "_color": [0, 0, 0, 0.5]}}, {{"type": "TextLabel", "_text": "Go", "_color": [1, 1, 1, 0.5]}},
          {{"type": "TextDestroyer", "_delay": {}, "_fadeDuration": {}, "_background": "@caption/Image",
           "_text": "@caption/TextLabel"}}]}}]}})",
                           c.delay, c.fade));
        auto* image = FindObjectOfType<Image>();
        auto* text = FindObjectOfType<TextLabel>();
        for (auto [at, alpha] : c.checks) {
            e.Seconds(at - e->Now());
            SCOPED_TRACE(fmt::format("at {} s", at));
            for (float a : {image->GetColor().a, text->GetColor().a}) {
                // Midway only the open range from 0 to 0.5 is checked, so the shape of the fade
                // curve is left free.
                if (alpha < 0.0f) {
                    EXPECT_GT(a, 0.0f);
                    EXPECT_LT(a, 0.5f);
                } else {
                    EXPECT_NEAR(a, alpha, 1e-5f);
                }
            }
        }
        // Only the alpha may change: the object stays active and keeps its text.
        EXPECT_TRUE(image->GetObject().ActiveInHierarchy());
        EXPECT_EQ(text->Text(), "Go");
    }
}

TEST(ShowBetween, ShowsItsTargetOnlyInsideItsTimes) {
    struct Case {
        float from, until;
        // (seconds, shown?)
        std::vector<std::pair<double, bool>> checks;
    };
    // Equal times make an empty span: with 0 and 0 the target is hidden from the load on.
    const Case cases[] = {
        {0.0f, 2.0f, {{0.0, true}, {1.9, true}, {2.05, false}, {5.0, false}}},
        {3.0f, 5.0f, {{0.0, false}, {2.9, false}, {3.05, true}, {4.9, true}, {5.1, false}}},
        {0.0f, 0.0f, {{0.0, false}, {1.0, false}}},
        {4.0f, 1.0f, {{0.0, false}, {4.1, false}}},  // reported: the target never shows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("from {} until {}", c.from, c.until));
        MatchEngine e;
        e.Load(fmt::format(R"({{"objects": [
          {{"id": "hint", "name": "Hint", "components": [{{"type": "ShowBetween", "_target": "@arrow", "_from": {}, "_until": {}}}]}},
          {{"id": "arrow", "name": "Arrow", "parent": "hint", "components": [{{"type": "Image"}}]}}]}})",
                           c.from, c.until));
        // Reached through its parent's transform because the arrow is already hidden at time 0 in
        // three of the four cases, and FindObjectOfType passes over inactive objects.
        engine::SceneObject* arrow = &FindObjectOfType<ShowBetween>()->GetTransform().Find("Arrow")->GetObject();
        for (auto [at, shown] : c.checks) {
            // The check at 0.0 is made straight after the load, without running a frame.
            if (at > e->Now()) e.Seconds(at - e->Now());
            EXPECT_EQ(arrow->ActiveSelf(), shown) << "at " << at << " s";
        }
        // The expected message holds the numbers of the last case, so another case with reversed
        // times would need its own text.
        if (c.until < c.from) {
            EXPECT_TRUE(e.Log().Contains("_until 1 comes before _from 4"));
        }
    }
}

TEST(ButtonAnimator, PulsesFromItsOwnScaleWithoutEnd) {
    struct Case {
        // Factor applied to the object's own scale on all three axes: 1.5 turns (2, 2, 1) into (3,
        // 3, 1.5).
        float modifier;
        std::vector<std::pair<double, engine::Vector3>> checks;
    };
    // One swing takes 0.5 s, so a full pulse takes 1 s: the peak is at 0.5 and 1.5, and 10.0 falls
    // at the end of the tenth pulse, back at the start scale.
    const Case cases[] = {
        {1.5f, {{0.5, {3, 3, 1.5f}}, {1.0, {2, 2, 1}}, {1.5, {3, 3, 1.5f}}, {10.0, {2, 2, 1}}}},
        {1.0f,
         {{0.25, {2, 2, 1}}, {0.5, {2, 2, 1}}, {0.8, {2, 2, 1}}, {3.3, {2, 2, 1}}}},  // no visible change
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modifier);
        MatchEngine e;
        e.Load(fmt::format(R"({{"objects": [{{"id": "b", "name": "Next", "scale": [2, 2, 1], "components": [
          {{"type": "RectTransform"}}, {{"type": "Image"}},
          {{"type": "ButtonAnimator", "_image": "@b/Image", "_duration": 0.5, "_scaleModifier": {}}}]}}]}})",
                           c.modifier));
        auto* animator = FindObjectOfType<ButtonAnimator>();
        // Read before any frame has run, so the start scale must already be known after the load.
        EXPECT_EQ(animator->StartScale(), engine::Vector3(2, 2, 1));
        auto& t = animator->GetTransform();
        for (auto [at, scale] : c.checks) {
            e.Seconds(at - e->Now());
            const engine::Vector3 s = t.LocalScale();
            EXPECT_NEAR(s.x, scale.x, 1e-3f) << at;
            EXPECT_NEAR(s.y, scale.y, 1e-3f) << at;
            EXPECT_NEAR(s.z, scale.z, 1e-3f) << at;
        }
    }
    MatchEngine e;  // a pulse of no length is refused at load
    EXPECT_THROW(
        e.Load(R"({"objects": [{"id": "b", "components": [{"type": "ButtonAnimator", "_duration": 0}]}]})"),
        engine::io::LoadError);
}

TEST(BlackScreen, FadesAwayWhenTheSceneStarts) {
    MatchEngine e;
    e.Load(R"({"objects": [{"id": "cover", "name": "Cover", "components": [
      {"type": "Image", "_color": [0, 0, 0, 1]}, {"type": "BlackScreen", "_screen": "@cover/Image", "_duration": 0.5}]}]})");
    auto* image = FindObjectOfType<Image>();
    EXPECT_EQ(image->GetColor().a, 1.0f);
    e.Seconds(0.25);
    // Half way through the 0.5 s fade; the next run brings the total to 0.55 s, just past its end.
    EXPECT_GT(image->GetColor().a, 0.0f);
    EXPECT_LT(image->GetColor().a, 1.0f);
    e.Seconds(0.3);
    EXPECT_EQ(image->GetColor().a, 0.0f);
    // The colour itself stays black and the object stays active; the fade touches alpha alone.
    EXPECT_EQ(image->GetColor().r, 0.0f);
    EXPECT_TRUE(image->GetObject().ActiveSelf());
}

TEST(JoyStickCanvas, DisablingTwiceLeavesTheJoystickHiddenAndAtRest) {
    MatchEngine e;
    e.Load(R"({"objects": [{"id": "canvas", "name": "JoystickCanvas", "components": [
      {"type": "Canvas"}, {"type": "JoyStickCanvas"}, {"type": "FloatingJoystick"}]}]})");
    auto* canvas = FindObjectOfType<JoyStickCanvas>();
    auto* stick = FindObjectOfType<engine::FloatingJoystick>();
    // This input is never released, so the 0 read after Disable comes from switching the canvas
    // off and not from the stick being let go.
    e->Get<engine::InputSystem>().SetState({true, {0, 0}, engine::Vector2(1, 0)});
    EXPECT_EQ(stick->Horizontal(), 1.0f);
    canvas->Disable();
    canvas->Disable();
    EXPECT_FALSE(canvas->GetObject().ActiveSelf());
    EXPECT_EQ(stick->Horizontal(), 0.0f);
    // The search skips inactive objects, so finding nothing confirms the canvas is off.
    EXPECT_EQ(FindObjectOfType<JoyStickCanvas>(), nullptr);
}

}  // namespace
}  // namespace tf
