/*
 * Checks the value rules of the widgets, their loading from scene text, and the way pointer states
 * and recordings reach the joystick. Input comes in two ways: a test sets a state by hand and
 * reads the stick straight away, or it installs a recording as the source and lets frames run
 * while a probe notes what game code sees. Bad scene values and bad recordings have to fail with
 * the file, line and column of the mistake.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/io/loader.h"
#include "platform/ui/input.h"
#include "platform/ui/joystick.h"
#include "platform/ui/types.h"
#include "platform/ui/widgets.h"
#include "support/test_engine.h"

namespace tf::engine {
namespace {

using test::TestEngine;
using ::testing::HasSubstr;

// Setters clamp instead of failing. The same input goes to both widgets, so the different limits
// show: 1.5 fills the image to 1 but stays 1.5 on a slider that goes up to 100.
TEST(Widgets, ImageFillAndSliderValueStayInTheirRanges) {
    TestEngine e;
    auto* o = SceneObject::Create("w");
    auto* image = o->AddComponent<Image>();
    auto* slider = o->AddComponent<Slider>();
    slider->SetRange(0.0f, 100.0f);
    const struct {
        float set, fill, value;
    } cases[] = {{-0.5f, 0.0f, 0.0f}, {0.25f, 0.25f, 0.25f}, {1.5f, 1.0f, 1.5f}, {250.0f, 1.0f, 100.0f}};
    for (const auto& c : cases) {
        image->SetFillAmount(c.set);
        slider->SetValue(c.set);
        EXPECT_EQ(image->FillAmount(), c.fill) << c.set;
        EXPECT_EQ(slider->Value(), c.value) << c.set;
    }
    // The slider stands at 100 from the last case. The bounds are swapped to 0 and 10, the value
    // drops to 10, and its normalized value is (10 - 0) / (10 - 0) = 1.
    slider->SetRange(10.0f, 0.0f);  // put in order, value clamped into it
    EXPECT_EQ(slider->MinValue(), 0.0f);
    EXPECT_EQ(slider->MaxValue(), 10.0f);
    EXPECT_EQ(slider->Value(), 10.0f);
    EXPECT_EQ(slider->NormalizedValue(), 1.0f);

    // The RectTransform joins an object that already has widgets. It becomes the object's
    // transform, so a scale set through it is read back from GetTransform, and the image finds it
    // although it was added later.
    auto* rect = o->AddComponent<RectTransform>();
    rect->SetLocalScale({2, 2, 1});
    EXPECT_EQ(o->GetTransform().LocalScale(), Vector3(2, 2, 1));
    EXPECT_EQ(image->GetRectTransform(), rect);
}

TEST(Widgets, SettingsLoadFromSceneData) {
    TestEngine e;
    RegisterUiTypes();
    e.LoadScene([] {});
    io::LoadSceneText(R"({"objects": [{"id": "bar", "components": [
        {"type": "Canvas", "_renderMode": "WorldSpace", "_sortingOrder": 2, "_keepOnScreen": true},
        {"type": "Image", "_color": [1, 0, 0, 1], "_fillAmount": 0.5, "_type": "Filled",
         "_sprite": {"texture": {"size": [300, 20]}}},
        {"type": "TextLabel", "_text": "MAX", "_fontSize": 24, "_outlineWidth": 3},
        {"type": "Slider", "_minValue": 0, "_maxValue": 100, "_value": 40}]}]})",
                      "ui.json", "assets");
    auto* image = FindObjectOfType<Image>();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->FillAmount(), 0.5f);
    EXPECT_EQ(image->Type(), ImageType::Filled);
    // The sprite gives no rectangle of its own, so it covers its whole texture, 300 wide.
    EXPECT_EQ(image->GetSprite()->GetRect().width, 300.0f);
    EXPECT_EQ(FindObjectOfType<Canvas>()->RenderMode(), CanvasRenderMode::WorldSpace);
    EXPECT_TRUE(FindObjectOfType<Canvas>()->KeepOnScreen());
    EXPECT_EQ(FindObjectOfType<TextLabel>()->Text(), "MAX");
    EXPECT_EQ(FindObjectOfType<TextLabel>()->OutlineWidth(), 3.0f);
    EXPECT_EQ(FindObjectOfType<Slider>()->Value(), 40.0f);
    // The loader is stricter than the setters: a fill amount of 2 is an error here, while
    // SetFillAmount would clamp it to 1. The position is that of the value, counted from 1: 73
    // characters come before the 2, so it stands in column 74.
    const struct {
        const char* text;
        const char* where;
    } bad[] = {
        {R"({"objects": [{"id": "i", "components": [{"type": "Image", "_fillAmount": 2}]}]})", "bad.json:1:74"},
        {R"({"objects": [{"id": "t", "components": [{"type": "TextLabel", "_outlineWidth": -1}]}]})", "bad.json:1:80"},
    };
    for (const auto& b : bad) {
        try {
            io::LoadSceneText(b.text, "bad.json", "assets");
            ADD_FAILURE() << b.text << " loaded";
        } catch (const io::LoadError& ex) {
            EXPECT_THAT(ex.what(), HasSubstr(b.where));
        }
    }
}

// What game code sees of the joystick in each frame's Update.
class StickProbe final : public Component {
public:
    // One entry per Update, so a test can compare single frames after the whole run.
    struct Seen {
        std::int64_t frame;
        Vector2 axes;
        bool held;
    };
    Ref<FloatingJoystick> stick;
    std::vector<Seen> seen;

protected:
    void Update() override {
        // Reads through the same calls game code uses, during the frame, so the entries show when
        // a sample takes effect and not just that it does.
        seen.push_back({Time::FrameCount(), stick->Direction(), Input::GetMouseButton(0)});
    }
};

TEST(Input, RecordedInputDrivesTheJoystickAtTheRightFrames) {
    TestEngine e;  // 60 frames per second: frame k runs at k/60 s
    auto* o = SceneObject::Create("stick");
    auto* probe = o->AddComponent<StickProbe>();
    probe->stick = o->AddComponent<FloatingJoystick>();
    // A sample changes just what it names: the one at 1.0 s says nothing about the pointer, which
    // therefore stays held until 1.5 s.
    e->Get<InputSystem>().SetSource(RecordedInput::Parse(R"({"samples": [
        {"time": 0.5, "joystick": [0.25, -1], "pointer": true},
        {"time": 1.0, "joystick": [1, 0]},
        {"time": 1.5, "pointer": false, "joystick": [0, 0]}]})",
                                                          "test.json"));
    e.Frames(150);
    ASSERT_EQ(probe->seen.size(), 150u);
    // Each pair is the first and last frame looked at in one stretch. A sample applies from the
    // first frame at or after its time: 0.5 * 60 = 30, 1.0 * 60 = 60 and 1.5 * 60 = 90.
    const struct {
        std::int64_t frame;
        Vector2 axes;
        bool held;
    } expected[] = {
        {1, {0, 0}, false},    {29, {0, 0}, false},    // 29/60 s: before the first sample
        {30, {0.25f, -1}, true}, {59, {0.25f, -1}, true},  // 0.5 s up to 1 s
        {60, {1, 0}, true},    {89, {1, 0}, true},
        {90, {0, 0}, false},   {150, {0, 0}, false},  // after the last sample the state holds
    };
    for (const auto& x : expected) {
        // Frames count from 1 and the list from 0, so frame 30 is entry 29. The check below guards
        // this against a skipped Update.
        const auto& s = probe->seen[static_cast<std::size_t>(x.frame - 1)];
        ASSERT_EQ(s.frame, x.frame);
        EXPECT_EQ(s.axes, x.axes) << "frame " << x.frame;
        EXPECT_EQ(s.held, x.held) << "frame " << x.frame;
    }
    EXPECT_FALSE(Input::GetMouseButton(1));
}

// No frame runs here: the stick's axes follow each SetState at once.
TEST(Input, PointerDragSteersTheFloatingJoystick) {
    TestEngine e;
    auto* canvas = SceneObject::Create("JoystickCanvas");
    // Placed under the canvas object, so that switching the parent off later hides the stick as
    // well.
    auto* stick = SceneObject::Create("stick", &canvas->GetTransform())->AddComponent<FloatingJoystick>();
    stick->SetHandleRange(100.0f);
    stick->SetDeadZone(0.1f);
    auto& input = e->Get<InputSystem>();
    input.SetState({true, {500, 500}, std::nullopt});  // goes down here: the stick's centre
    // The axes are the offset from the centre divided by the range. 50 / 100 gives 0.5, and 5 /
    // 100 = 0.05 is under the dead zone of 0.1 and gives 0. The offset (-100, -100) has length
    // 1.414 in units of the range and is scaled back to length 1, so each axis is -0.7071. The 0.5
    // also shows that values outside the dead zone are not rescaled.
    const struct {
        Vector2 pointer;
        Vector2 axes;
    } drags[] = {
        {{500, 550}, {0, 0.5f}},
        {{505, 500}, {0, 0}},      // inside the dead zone
        {{800, 500}, {1, 0}},      // beyond the range: kept on the unit circle
        {{400, 400}, {-0.70710677f, -0.70710677f}},
    };
    for (const auto& d : drags) {
        input.SetState({true, d.pointer, std::nullopt});
        EXPECT_NEAR(stick->Horizontal(), d.axes.x, 1e-6f);
        EXPECT_NEAR(stick->Vertical(), d.axes.y, 1e-6f);
        EXPECT_EQ(Input::MousePosition(), d.pointer);
    }
    canvas->SetActive(false);  // a hidden joystick gives no input
    EXPECT_EQ(stick->Direction(), Vector2(0.0f));
    canvas->SetActive(true);
    input.SetState({false, {400, 400}, std::nullopt});
    EXPECT_EQ(stick->Direction(), Vector2(0.0f));
    // Measured from the old centre (500, 500) this point would push the stick fully down and left,
    // so zero shows that the centre has moved.
    input.SetState({true, {100, 100}, std::nullopt});  // a new press re-centres the stick
    EXPECT_EQ(stick->Direction(), Vector2(0.0f));
}

// The column is that of the offending value, also for an unknown key; a sample without a time is
// reported at its opening brace. For the text that breaks off, the expected fragment leaves the
// column open.
TEST(Input, MalformedRecordingsAreErrorsWithFileLineAndColumn) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"{\"samples\": [\n  {\"time\": 1}, {\"time\": 0.5}]}", "rec.json:2:25: \"time\": 0.5 comes before"},
        {"{\"samples\": [{\"joystick\": [0, 1]}]}", "rec.json:1:14: sample without \"time\""},
        {"{\"samples\": [{\"time\": 0, \"joystick\": [2, 0]}]}", "rec.json:1:38: \"joystick\": axes (2, 0) are outside"},
        {"{\"samples\": [{\"time\": 0, \"pointer\": 1}]}", "rec.json:1:37: \"pointer\": expected true or false"},
        {"{\"samples\": [{\"time\": 0, \"keys\": \"w\"}]}", "rec.json:1:34: \"keys\": expected true or false"},
        {"{\"samples\": [{\"time\": 0, \"jump\": true}]}", "rec.json:1:34: unknown key \"jump\""},
        {"{\"samples\": [{\"time\": -1}]}", "rec.json:1:23: \"time\": -1 is negative"},
        // A float holds it as infinity, which --record would write as no number at all.
        {"{\"samples\": [{\"time\": 0, \"position\": [1, 1e39]}]}",
         "rec.json:1:42: \"position\": 1e+39 is outside the range"},
        {"{\"samples\": [{\"time\": 0, \"position\": [-3.5e38, 0]}]}",
         "rec.json:1:39: \"position\": -3.5e+38 is outside"},
        {"{\"frames\": []}", "rec.json:1:12: unknown key \"frames\""},
        {"{\"samples\": [", "rec.json:1:"},
    };
    for (const auto& c : cases) {
        try {
            RecordedInput::Parse(c.text, "rec.json");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const InputFileError& ex) {
            EXPECT_THAT(ex.what(), HasSubstr(c.expected)) << c.text;
        }
    }
    // A file that cannot be opened gives the same exception type as a malformed one, so callers
    // need a single handler.
    EXPECT_THROW(RecordedInput::Load("no/such/file.json"), InputFileError);
}

TEST(Input, TheDemoRecordingLoads) {
    auto rec = RecordedInput::Load(test::SourceDir() + "/assets/inputs/demo.json");
    ASSERT_FALSE(rec->Samples().empty());
    // These numbers mirror the shipped recording: a new length or a changed sixth sample has to be
    // repeated here.
    EXPECT_DOUBLE_EQ(rec->Length(), 7.0);
    EXPECT_FALSE(rec->Samples()[5].state.joystick.has_value());  // back to steering by the pointer
}

}  // namespace
}  // namespace tf::engine
