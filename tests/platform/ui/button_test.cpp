/*
 * Checks how a button is laid out, pressed and wired to a command, by running a small scene in a
 * test engine and feeding it pointer states. The fixture loads a canvas, a button and a Counter
 * from scene text; a test then sets one input state per frame and reads the counter's list of
 * calls to see whether a click came through. Types and commands have to be registered before a
 * scene that names them is loaded. The last test goes without the fixture, because it is about
 * scenes whose button call is refused while loading.
 */
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/io/loader.h"
#include "platform/ui/button.h"
#include "platform/ui/input.h"
#include "platform/ui/joystick.h"
#include "platform/ui/types.h"
#include "platform/ui/widgets.h"
#include "support/test_engine.h"

namespace tf::engine {
namespace {

using test::TestEngine;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Offers two commands to buttons; a derived type inherits them and adds its own.
class Counter : public Component {
public:
    // Names of the commands run, in call order. LoudCounter appends to the same list, so inherited
    // and own commands show up in one sequence.
    std::vector<std::string> calls;
    void Add() { calls.push_back("Add"); }
    void Reset() { calls.push_back("Reset"); }
};
class LoudCounter final : public Counter {
public:
    void Shout() { calls.push_back("Shout"); }
};

// Types go before their commands: RegisterCommand throws std::logic_error for a type the registry
// does not know, as CommandsAreFoundByTypeAndBase checks. The names given here are the ones scene
// text uses in "type" and "method".
void RegisterCounters() {
    RegisterUiTypes();
    io::Registry::Instance().Register<Counter>("Counter");
    io::Registry::Instance().Register<LoudCounter>("LoudCounter");
    RegisterCommand<Counter>("Add", &Counter::Add);
    RegisterCommand<Counter>("Reset", &Counter::Reset);
    RegisterCommand<LoudCounter>("Shout", &LoudCounter::Shout);
}

// A canvas filling the 1080 x 1920 screen, a button 200 x 100 centred at (540, 960) calling Counter.Add,
// and a Counter.
constexpr std::string_view kScene = R"({"objects": [
  {"id": "canvas", "name": "Canvas", "components": [
    {"type": "Canvas"}, {"type": "RectTransform", "_anchorMin": [0, 0], "_anchorMax": [1, 1], "_sizeDelta": [0, 0]}]},
  {"id": "button", "name": "Button", "parent": "canvas", "components": [
    {"type": "RectTransform", "_sizeDelta": [200, 100]},
    {"type": "Button", "_onClick": {"target": "@counter/Counter", "method": "Add"}}]},
  {"id": "counter", "name": "Counter", "components": [{"type": "Counter"}]}
]})";

class Buttons : public ::testing::Test {
protected:
    // Declared first, so the engine exists before SetUp looks anything up and outlives the two
    // pointers below, which own nothing.
    TestEngine e;
    Counter* counter = nullptr;
    Button* button = nullptr;

    // The order matters: names are registered, an empty scene is made active, the scene text is
    // loaded into it, and then the two components can be found.
    void SetUp() override {
        RegisterCounters();
        e.LoadScene([] {});
        io::LoadSceneText(kScene, "buttons.json", "assets");
        counter = FindObjectOfType<Counter>();
        button = FindObjectOfType<Button>();
    }
    // One frame with the pointer held or not at `at`.
    void Pointer(bool held, Vector2 at) {
        // The empty third value means the state carries no joystick axes of its own, so a stick in
        // the scene follows the pointer.
        e->Get<InputSystem>().SetState({held, at, std::nullopt});
        // Each state gets a frame of its own, so a press and its release reach the button as two
        // successive states and not as one.
        e.Frames(1);
    }
};

// A rectangle is its lower-left corner followed by width and height, with y growing upwards. The
// button is centred on a 1080 x 1920 screen, so it starts at 540 - 100 = 440 and 960 - 50 = 910.
TEST_F(Buttons, RectanglesAreLaidOutInTheirParentsOrTheScreen) {
    EXPECT_EQ(Screen::Size(), Vector2(1080, 1920));
    EXPECT_EQ(button->ScreenRect(), (Rect{440, 910, 200, 100}));
    auto* rect = button->GetComponent<RectTransform>();
    // The size is the anchors' span in the parent plus the size delta, and the pivot is placed at
    // the anchor plus the position. Hung from the top: the pivot is at y 1920 - 60 = 1860, so the
    // bottom is 1860 - 72 = 1788, and the left is 540 - 450 = 90. Stretched: 1080 - 80 = 1000 wide
    // and 1920 - 80 = 1840 high, which leaves 40 on each side.
    const struct {
        Vector2 anchorMin, anchorMax, pivot, position, size;
        Rect expected;
    } cases[] = {
        {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -60}, {900, 72}, {90, 1788, 900, 72}},  // hung from the top
        {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-80, -80}, {40, 40, 1000, 1840}},     // stretched, inset
        {{0, 0}, {0, 0}, {0, 0}, {10, 20}, {50, 50}, {10, 20, 50, 50}},               // bottom-left corner
    };
    for (const auto& c : cases) {
        rect->SetAnchors(c.anchorMin, c.anchorMax);
        rect->SetPivot(c.pivot);
        rect->SetAnchoredPosition(c.position);
        rect->SetSizeDelta(c.size);
        EXPECT_EQ(button->ScreenRect(), c.expected);
    }
    Screen::SetSize({0, 100});  // refused
    EXPECT_EQ(Screen::Size(), Vector2(1080, 1920));
    // The canvas is stretched over the screen, so the button's parent shrinks with it. The centre
    // becomes (400, 300) and the corner (400 - 100, 300 - 50) = (300, 250).
    Screen::SetSize({800, 600});
    // The last case left the button anchored to the bottom-left corner, so its centred layout has
    // to be put back first.
    rect->SetAnchors({0.5f, 0.5f}, {0.5f, 0.5f});
    rect->SetPivot({0.5f, 0.5f});
    rect->SetAnchoredPosition({0, 0});
    rect->SetSizeDelta({200, 100});
    EXPECT_EQ(button->ScreenRect(), (Rect{300, 250, 200, 100}));
    button->GetTransform().SetLocalScale({2, 2, 1});  // a pulse does not move the target
    EXPECT_EQ(button->ScreenRect(), (Rect{300, 250, 200, 100}));
}

// A click needs the press and the release both inside the button; where the pointer goes in
// between does not matter.
TEST_F(Buttons, APressAndAReleaseInsideAShownButtonClickIt) {
    // The point `edge` is exactly the upper right corner, 440 + 200 = 640 and 910 + 100 = 1010, so
    // the case that releases there shows that the border belongs to the button.
    const Vector2 inside{540, 960}, edge{640, 1010}, outside{700, 960};
    const struct {
        const char* name;
        std::vector<std::pair<bool, Vector2>> frames;
        int clicks;
    } cases[] = {
        {"tap inside", {{true, inside}, {false, inside}}, 1},
        {"held a while, dragged within", {{true, inside}, {true, outside}, {true, edge}, {false, edge}}, 1},
        {"released outside", {{true, inside}, {false, outside}}, 0},
        {"pressed outside, released inside", {{true, outside}, {true, inside}, {false, inside}}, 0},
        {"two taps", {{true, inside}, {false, inside}, {true, inside}, {false, inside}}, 2},
        {"no release yet", {{true, inside}, {true, inside}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Letting go at (0, 0), which is off the button, ends a press the previous case may have
        // left held. The list is cleared after that frame, so nothing from it is counted.
        Pointer(false, {0, 0});
        counter->calls.clear();
        for (auto [held, at] : c.frames) Pointer(held, at);
        EXPECT_EQ(static_cast<int>(counter->calls.size()), c.clicks);
    }
}

// Being shown depends on the button, its object and the canvas above it. Hiding it before or
// during the press loses the click, even if it is shown again before the release.
TEST_F(Buttons, OnlyAButtonShownThroughoutThePressIsClicked) {
    SceneObject& canvas = FindObjectOfType<Canvas>()->GetObject();
    const Vector2 inside{540, 960};
    const struct {
        const char* name;
        // The hooks run around the press: the first before the pointer goes down, the second while
        // it is held and before the frame of the release.
        std::function<void()> beforePress, afterPress;
        int clicks;
    } cases[] = {
        {"canvas hidden", [&] { canvas.SetActive(false); }, [] {}, 0},
        {"canvas disabled", [&] { canvas.GetComponent<Canvas>()->SetEnabled(false); }, [] {}, 0},
        {"shown while held", [&] { canvas.SetActive(false); }, [&] { canvas.SetActive(true); }, 0},
        {"hidden while held", [] {}, [&] { button->GetObject().SetActive(false); }, 0},
        {"hidden and shown again while held", [] {},
         [&] {
             // Both calls fall between two frames, so a check made once per frame would notice
             // nothing. The press has to be dropped by the disabling itself.
             button->SetEnabled(false);
             button->SetEnabled(true);
         },
         0},
        {"shown throughout", [] {}, [] {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pointer(false, {0, 0});
        // Undoes what the cases hide. The button's own enabled flag is not in the list, because
        // the case that clears it sets it again.
        canvas.SetActive(true);
        canvas.GetComponent<Canvas>()->SetEnabled(true);
        button->GetObject().SetActive(true);
        counter->calls.clear();
        c.beforePress();
        Pointer(true, inside);
        c.afterPress();
        Pointer(false, inside);
        EXPECT_EQ(static_cast<int>(counter->calls.size()), c.clicks);
    }
    // A button outside any canvas is never shown.
    auto* loose = SceneObject::Create("Loose");
    loose->AddComponent<RectTransform>();
    EXPECT_FALSE(loose->AddComponent<Button>()->IsShown());
}

// A press that starts on a shown button is the button's: dragged off it, it does not push the stick. A
// press beside the button, or on a hidden one, steers as usual.
TEST_F(Buttons, APressOnAShownButtonDoesNotSteerTheJoystick) {
    SceneObject& canvas = FindObjectOfType<Canvas>()->GetObject();
    // The stick is not under the canvas, so hiding the canvas takes away the button and leaves the
    // stick working.
    auto* stick = SceneObject::Create("Stick")->AddComponent<FloatingJoystick>();
    stick->SetHandleRange(100.0f);
    const Vector2 onButton{540, 960}, beside{540, 700};
    const struct {
        const char* name;
        Vector2 from;
        bool buttonShown;
        Vector2 expected;
    } cases[] = {
        {"on the button", onButton, true, {0, 0}},
        {"beside the button", beside, true, {1, 0}},
        {"on a hidden button", onButton, false, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pointer(false, {0, 0});
        canvas.SetActive(c.buttonShown);
        counter->calls.clear();
        Pointer(true, c.from);
        // An offset of 300 against a range of 100 is capped at 1, hence {1, 0}. The pointer is
        // then at x 840, beyond the button's right edge at 640.
        Pointer(true, c.from + Vector2{300, 0});  // dragged right, past the stick's range
        EXPECT_EQ(stick->Direction(), c.expected);
        Pointer(false, c.from + Vector2{300, 0});
        EXPECT_TRUE(counter->calls.empty()) << "released off the button: no click";
    }
    canvas.SetActive(true);
}

// Held steering keys count as mouse button 0 for code that asks Input, but not as the pointer
// going down, which is what a button waits for.
TEST_F(Buttons, SteeringKeysSteerButNeverPressAButton) {
    auto& input = e->Get<InputSystem>();
    const Vector2 inside{540, 960};
    // Keys go down and up with the pointer resting over the button: steering, and no click.
    for (bool keys : {true, true, false, true, false}) {
        InputState s{false, inside, Vector2{0, 1}};
        s.steeringKeys = keys;
        input.SetState(s);
        // Asked before the frame runs: the answers follow SetState at once.
        EXPECT_EQ(Input::GetMouseButton(0), keys);
        EXPECT_FALSE(input.PointerWentDown());
        e.Frames(1);
    }
    EXPECT_TRUE(counter->calls.empty());
    // The pointer still clicks while a key steers.
    for (bool held : {true, false}) {
        // The keys stay held in both frames, so GetMouseButton(0) does not change when the pointer
        // is let go. The click has to come from the pointer's own state.
        InputState s{held, inside, Vector2{1, 0}};
        s.steeringKeys = true;
        input.SetState(s);
        e.Frames(1);
    }
    EXPECT_THAT(counter->calls, ElementsAre("Add"));
}

TEST_F(Buttons, RecordedInputClicksAtTheRightFrame) {
    std::vector<std::int64_t> clicked;
    button->Clicked.Subscribe([&](Button&) { clicked.push_back(Time::FrameCount()); }).Release();
    // The second sample gives no position, yet the release still clicks: the pointer stays at
    // (500, 950), inside the button, from the sample before.
    e->Get<InputSystem>().SetSource(RecordedInput::Parse(R"({"samples": [
        {"time": 0.5, "pointer": true, "position": [500, 950]},
        {"time": 0.6, "pointer": false}]})",
                                                         "click.json"));
    e.Frames(60);
    // At 60 frames per second, 0.6 s falls on frame 0.6 * 60 = 36; the press was at frame 30.
    EXPECT_THAT(clicked, ElementsAre(36)) << "released in the first frame at or after 0.6 s";
    EXPECT_THAT(counter->calls, ElementsAre("Add"));
}

TEST_F(Buttons, CommandsAreFoundByTypeAndBase) {
    auto* o = SceneObject::Create("Loud");
    auto* loud = o->AddComponent<LoudCounter>();
    auto& commands = CommandRegistry::Instance();
    EXPECT_THAT(commands.NamesFor(*loud), ElementsAre("Add", "Reset", "Shout"));
    EXPECT_THAT(commands.NamesFor(*counter), ElementsAre("Add", "Reset"));
    // The search goes from a type to its base and not the other way, so a plain Counter does not
    // get the command of LoudCounter.
    EXPECT_EQ(commands.Find(*counter, "Shout"), nullptr);
    ASSERT_NE(commands.Find(*loud, "Reset"), nullptr);
    (*commands.Find(*loud, "Reset"))(*loud);
    EXPECT_THAT(loud->calls, ElementsAre("Reset"));

    // The result tells whether the target offers the command. On a refusal the button keeps its
    // call, and the log lists what the target does offer.
    EXPECT_TRUE(button->SetOnClick(loud, "Shout"));
    EXPECT_FALSE(button->SetOnClick(counter, "Shout"));
    EXPECT_TRUE(
        e.Log().Contains("button \"Button\": Counter offers no command \"Shout\" (it offers Add, Reset)"));
    EXPECT_EQ(button->OnClick().method, "Shout") << "a refused call keeps the previous one";
    Pointer(true, {540, 960});
    Pointer(false, {540, 960});
    EXPECT_THAT(loud->calls, ElementsAre("Reset", "Shout"));

    // Derives from Component but is not in the registry, which is enough for its command to be
    // refused.
    class Unregistered : public Component {
    public:
        void Go() {}
    };
    EXPECT_THROW(RegisterCommand<Unregistered>("Go", &Unregistered::Go), std::logic_error);
}

TEST_F(Buttons, AButtonWithoutTargetSaysSoWhenClicked) {
    // Loaded next to the fixture's scene. With a null target the method name is not checked while
    // loading, so "LoadNextLevel" passes although no such command is registered here; the
    // complaint comes at the click.
    io::LoadSceneText(R"({"objects": [
      {"id": "c", "name": "Top", "components": [{"type": "Canvas"}, {"type": "RectTransform", "_sizeDelta": [100, 100],
        "_anchoredPosition": [0, -700]}]},
      {"id": "b", "name": "Next", "parent": "c", "components": [
        {"type": "RectTransform"}, {"type": "Button", "_onClick": {"target": null, "method": "LoadNextLevel"}}]}]})",
                      "template.json", "assets");
    // The canvas is centred 700 below the middle of the screen, at y 960 - 700 = 260. That is well
    // below the fixture's button, which starts at y 910.
    Pointer(true, {540, 260});
    Pointer(false, {540, 260});
    EXPECT_TRUE(e.Log().Contains("button \"Next\" was clicked but has no target for \"LoadNextLevel\""));
    EXPECT_TRUE(counter->calls.empty());
}

TEST(ButtonData, ACallThatCannotBeMadeDoesNotLoad) {
    TestEngine e;
    RegisterCounters();
    e.LoadScene([] {});
    const struct {
        const char* onClick;
        // A fragment of the message, so the wording around it may change without breaking the
        // case.
        const char* expected;
    } cases[] = {
        {R"({"target": "@counter/Counter", "method": "Nope"})",
         R"(Button._onClick: "@counter/Counter" offers no command "Nope" (it offers Add, Reset))"},
        {R"({"target": "@counter", "method": "Add"})",
         R"("@counter" does not name the component that offers the method (write "@id/Type"))"},
        {R"({"target": "@counter/Button", "method": "Add"})", "has no component Button"},
        {R"({"target": "@button/Button", "method": "Add"})",
         R"("@button/Button" offers no command "Add" (it offers none))"},
        {R"({"target": "@counter/Counter"})", R"(a button call needs "method")"},
        {R"({"target": "@counter/Counter", "method": ""})", "the method name is empty"},
        {R"({"target": "@counter/Counter", "method": "Add", "args": 1})", R"(unknown key "args")"},
        {R"("Add")", "or null, found a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onClick);
        // The call is spliced into the third line of the text, so each error has to be reported as
        // bad.json:3, whatever its column.
        const std::string scene = std::string(R"({"objects": [
  {"id": "counter", "components": [{"type": "Counter"}]},
  {"id": "button", "components": [{"type": "RectTransform"}, {"type": "Button", "_onClick": )") +
                                  c.onClick + "}]}]}";
        try {
            io::LoadSceneText(scene, "bad.json", "assets");
            ADD_FAILURE() << "loaded";
        } catch (const io::LoadError& ex) {
            EXPECT_THAT(ex.what(), HasSubstr("bad.json:3:"));
            EXPECT_THAT(ex.what(), HasSubstr(c.expected));
        }
    }
    // The counter's object is correct in each of these texts, so its absence shows that objects
    // read before or after the error are not kept.
    EXPECT_EQ(FindObjectOfType<Counter>(), nullptr) << "nothing of a bad file enters the scene";
}

}  // namespace
}  // namespace tf::engine
