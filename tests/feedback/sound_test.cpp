/*
 * Tests a sound service that lives on across scene loads and a button that switches the listener's
 * volume and stores the choice. Both fixtures describe their scenes as functions in the engine's
 * build list and enter them by index, so a test can load the next scene and see what is kept,
 * removed or written. The service tests read the audio sources on the service's named children.
 * The button tests compare the listener's volume, the name of the shown sprite and the stored
 * "Sound" number.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/run/types.h"
#include "feedback/sound_button.h"
#include "feedback/sound_handler.h"
#include "platform/audio/source.h"
#include "platform/io/loader.h"
#include "platform/services/prefs.h"
#include "platform/ui/widgets.h"
#include "support/test_engine.h"

namespace tf {
namespace {

using engine::AudioListener;
using engine::AudioSource;
using engine::Prefs;

std::string Assets() { return test::SourceDir() + "/assets"; }

// A scene with the sound service from its template, under `name`.
std::function<void()> ServiceScene(std::string name) {
    // The name is captured by value because the engine runs this function later, when the argument
    // is gone.
    return [name] {
        io::LoadSceneText(R"({"objects": [{"id": "s", "template": "SoundHandler", "name": ")" + name + R"("}]})",
                          name + ".json", Assets());
    };
}

AudioSource* Source(SoundHandler& service, std::string_view child) {
    return service.GetTransform().Find(child)->GetObject().GetComponent<AudioSource>();
}

class SoundHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::RegisterAllTypes();
        // Both scenes bring their own copy of the service under a different name, which lets a
        // test tell which copy survived.
        e->SetBuildList({{"First", ServiceScene("First Service")}, {"Second", ServiceScene("Second Service")}});
        ASSERT_TRUE(e->LoadSceneNow(0));
        // The service and its sources are looked up only after a first frame has run.
        e.Frames(1);
        service = SoundHandler::Instance();
        ASSERT_NE(service, nullptr);
        background1 = Source(*service, "Background1");
        background2 = Source(*service, "Background2");
    }

    test::TestEngine e;
    SoundHandler* service = nullptr;
    AudioSource* background1 = nullptr;
    AudioSource* background2 = nullptr;
};

TEST_F(SoundHandlerTest, FirstTrackPlaysByItsOwnSettingAndIsTheCurrentOne) {
    EXPECT_TRUE(background1->IsPlaying());
    EXPECT_FALSE(background2->IsPlaying());
    EXPECT_EQ(service->CurrentBackground(), background1);
    EXPECT_EQ(service->LevelCounter(), 0);
}

TEST_F(SoundHandlerTest, SecondCopyRemovesItselfAndTheFirstKeepsCounterAndTrack) {
    // Raises the counter to 1, so that a kept counter differs from the 0 of a new service.
    service->PlayWinSound();
    e.Seconds(2.0);
    const double trackAt = background1->Time();
    ASSERT_TRUE(e->LoadSceneNow(1));
    e.Frames(1);
    const auto services = FindObjectsOfType<SoundHandler>();
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services.front(), service);
    EXPECT_EQ(SoundHandler::Instance(), service);
    EXPECT_EQ(service->GetObject().Name(), "First Service");
    // The service has moved out of the scene that loaded it, which is why loading the second scene
    // leaves it in place.
    EXPECT_EQ(service->GetObject().GetScene(), &e->PersistentScene());
    EXPECT_EQ(service->LevelCounter(), 1);
    EXPECT_EQ(service->CurrentBackground(), background1);
    EXPECT_TRUE(background1->IsPlaying());
    EXPECT_GT(background1->Time(), trackAt);  // not restarted by the load
    // One service has eight sources: two backgrounds, PickUp, Set, Capturing, Break, Win and Lose.
    // A second copy left behind would raise the number.
    EXPECT_EQ(FindObjectsOfType<AudioSource>().size(), 8u);
}

TEST_F(SoundHandlerTest, InstanceBelongsToItsEngine) {
    // Made while the fixture's engine still holds its service, so a pointer shared by all engines
    // would not be null here.
    test::TestEngine other;
    EXPECT_EQ(SoundHandler::Instance(), nullptr);
}

TEST_F(SoundHandlerTest, EffectsPitchIsRandomisedBetweenPointEightAndOnePointTwo) {
    using Play = void (*)(SoundHandler&);
    const struct {
        const char* child;
        Play play;
        bool randomised;
    } cases[] = {{"PickUp", [](SoundHandler& s) { s.PlayPickUpSound(); }, true},
                 {"Set", [](SoundHandler& s) { s.PlaySetSound(); }, true},
                 {"Capturing", [](SoundHandler& s) { s.PlayCapturingSound(); }, true},
                 {"Break", [](SoundHandler& s) { s.PlayBreakSound(); }, false},
                 {"Win", [](SoundHandler& s) { s.PlayWinSound(); }, false}};
    for (const auto& c : cases) {
        AudioSource* source = Source(*service, c.child);
        // Both start outside the allowed range on the far side, so the first pitch read replaces
        // them.
        float lowest = 2.0f, highest = 0.0f;
        for (int i = 0; i < 40; ++i) {
            // Needed for the capturing jingle, which ignores a call while it plays and would keep
            // its first pitch for all 40 rounds.
            source->Stop();
            c.play(*service);
            EXPECT_TRUE(source->IsPlaying()) << c.child;
            lowest = std::min(lowest, source->Pitch());
            highest = std::max(highest, source->Pitch());
        }
        if (c.randomised) {
            EXPECT_GE(lowest, 0.8f) << c.child;
            EXPECT_LE(highest, 1.2f) << c.child;
            // The range is 0.4 wide, so the 40 draws have to cover more than half of it.
            EXPECT_GT(highest - lowest, 0.2f) << c.child;  // really drawn, not one fixed value
        } else {
            EXPECT_EQ(lowest, 1.0f) << c.child;
            EXPECT_EQ(highest, 1.0f) << c.child;
        }
    }
}

TEST_F(SoundHandlerTest, CapturingJingleIsNotRestartedWhileItPlays) {
    AudioSource* jingle = Source(*service, "Capturing");
    service->PlayCapturingSound();
    const float pitch = jingle->Pitch();
    e.Frames(5);
    const double at = jingle->Time();
    service->PlayCapturingSound();
    // A restart would draw a new pitch and set the time back. No frame runs between the two
    // readings, so they can be compared exactly.
    EXPECT_EQ(jingle->Pitch(), pitch);
    EXPECT_EQ(jingle->Time(), at);
    // The lowest pitch, 0.8, makes the clip last longest: 2 s of sound would take 2 / 0.8 = 2.5 s.
    // Waiting that long covers any pitch drawn.
    e.Seconds(jingle->Clip()->Length() / 0.8 + 0.1);
    ASSERT_FALSE(jingle->IsPlaying());
    service->PlayCapturingSound();
    EXPECT_TRUE(jingle->IsPlaying());
}

TEST_F(SoundHandlerTest, BackgroundSwapsWhenTheWinCountIsAMultipleOfFour) {
    // The rows share one service and build on each other, so their order matters. At 0 wins the
    // call swaps to the second track, at 1, 2 and 3 it changes nothing, at 4 it swaps back, at 5
    // it does nothing and at 8 it swaps again.
    const struct {
        int wins;  // before the call
        bool secondTrack;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {4, false}, {5, false}, {8, true}};
    // The win jingle is what raises the counter, so it is played until the row's number is
    // reached.
    for (const auto& c : cases) {
        while (service->LevelCounter() < c.wins) service->PlayWinSound();
        service->TryChangeBackgroundMusic();
        EXPECT_EQ(background2->IsPlaying(), c.secondTrack) << c.wins;
        EXPECT_EQ(background1->IsPlaying(), !c.secondTrack) << c.wins;
        EXPECT_EQ(service->CurrentBackground(), c.secondTrack ? background2 : background1) << c.wins;
    }
}

TEST_F(SoundHandlerTest, LoseJinglePausesTheBackgroundAndResumesItWhereItWas) {
    AudioSource* lose = Source(*service, "Lose");
    // Moves the track away from its beginning, so that resuming can be told from starting over.
    e.Seconds(3.0);
    service->PlayLoseSound();
    const double pausedAt = background1->Time();
    EXPECT_TRUE(background1->IsPaused());
    EXPECT_TRUE(lose->IsPlaying());
    // Stops 0.1 s short of the jingle's end; the next 0.2 s carry the test past it.
    e.Seconds(lose->Clip()->Length() - 0.1);
    EXPECT_TRUE(background1->IsPaused());
    e.Seconds(0.2);
    EXPECT_FALSE(lose->IsPlaying());
    EXPECT_TRUE(background1->IsPlaying());
    EXPECT_GE(background1->Time(), pausedAt);
    // The track can have played only for part of the last 0.2 s. Had it run on under the jingle,
    // it would be further along.
    EXPECT_LT(background1->Time(), pausedAt + 0.2);
}

// A sound switch, with its scene left by loading an empty one.
class SoundButtonTest : public ::testing::Test {
protected:
    // The sprites are single pixels whose names, "on" and "off", are what Shown reports. The
    // second scene is empty, so loading it does nothing but remove the button.
    void SetUp() override {
        app::RegisterAllTypes();
        e->SetBuildList({{"Menu", [] {
                              io::LoadSceneText(R"({"objects": [{"id": "b", "name": "Button", "components": [
                                {"type": "Image"},
                                {"type": "SoundButton", "_image": "@b/Image",
                                 "_soundOnSprite": {"size": [1, 1], "fill": [0, 255, 0, 255], "name": "on"},
                                 "_soundOffSprite": {"size": [1, 1], "fill": [255, 0, 0, 255], "name": "off"}}]}]})",
                                                "menu.json", Assets());
                          }},
                         {"Empty", [] {}}});
    }
    void Enter() {
        ASSERT_TRUE(e->LoadSceneNow(0));
        e.Frames(1);
        button = FindObjectOfType<SoundButton>();
        ASSERT_NE(button, nullptr);
    }
    std::string Shown() const {
        const auto& sprite = button->GetComponent<engine::Image>()->GetSprite();
        return sprite ? sprite->Texture()->Name() : "";
    }
    // Leaving the scene is what makes the button write its choice. The button pointer must not be
    // used after this until Enter has found the new one.
    void Leave() { ASSERT_TRUE(e->LoadSceneNow(1)); }

    test::TestEngine e;
    SoundButton* button = nullptr;
};

TEST_F(SoundButtonTest, StoredChoiceDecidesTheStartAndIsWrittenBackAtTheEnd) {
    // A stored 1 means off; 2, 0 and a missing value all mean on. What is written back is 1 or 2:
    // a stored 1 with one click starts off, turns on and ends as 2.
    const struct {
        std::optional<int> stored;
        bool on;
        int clicks;
        int written;
    } cases[] = {{std::nullopt, true, 0, 2}, {0, true, 0, 2}, {2, true, 0, 2}, {1, false, 0, 1},
                 {1, false, 1, 2}, {2, true, 1, 1}, {std::nullopt, true, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "missing");
        if (c.stored)
            Prefs::SetInt("Sound", *c.stored);
        else
            Prefs::DeleteKey("Sound");
        // Neither of the two volumes the button sets, so the check after Enter fails if the start
        // leaves the volume alone.
        AudioListener::SetVolume(0.5f);
        Enter();
        EXPECT_EQ(button->IsSoundEnabled(), c.on);
        EXPECT_EQ(AudioListener::Volume(), c.on ? 1.0f : 0.0f);
        EXPECT_EQ(Shown(), c.on ? "on" : "off");
        for (int i = 0; i < c.clicks; ++i) button->OnButtonClick();
        // Clicks cancel out in pairs, so only an odd number changes the starting state.
        const bool on = c.clicks % 2 == 0 ? c.on : !c.on;
        EXPECT_EQ(AudioListener::Volume(), on ? 1.0f : 0.0f);
        EXPECT_EQ(Shown(), on ? "on" : "off");
        Leave();
        EXPECT_EQ(Prefs::GetInt("Sound"), c.written);
    }
}

TEST_F(SoundButtonTest, ButtonSwitchedOffBeforeItsFirstFrameKeepsTheStoredChoice) {
    Prefs::SetInt("Sound", 1);
    ASSERT_TRUE(e->LoadSceneNow(0));
    // No frame has run since the load, so the button has not yet taken up the stored choice.
    // Writing its state on leaving regardless could replace the 1 with a 2.
    FindObjectOfType<SoundButton>()->GetObject().SetActive(false);
    Leave();
    EXPECT_EQ(Prefs::GetInt("Sound"), 1);
}

}  // namespace
}  // namespace tf
