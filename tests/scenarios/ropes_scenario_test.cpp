/*
 * Checks ropes, buildings and sound by calling them directly, with no figure carrying anything.
 * The rope tests load a small scene through the fixture, hand ropes to buildings or their
 * capturing system, then advance simulated time and read back teams, points, rope lists and the
 * jingle. The sound test boots from a build list instead, because it has to pass from one scene to
 * another. Waits sit just before or after an expected change, so altered timings in the game code
 * show up here.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "app/run/types.h"
#include "feedback/sound_button.h"
#include "feedback/sound_handler.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/audio/source.h"
#include "platform/io/loader.h"
#include "platform/services/prefs.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf {
namespace {

using engine::AudioSource;
using test::Named;

std::string Assets() { return test::SourceDir() + "/assets"; }
// The name is captured by value because the loader runs after this function has returned.
std::function<void()> SceneFile(std::string name) {
    return [name] { io::LoadSceneFile(test::SourceDir() + "/tests/scenes/" + name, Assets()); };
}

// Looks the source up by its child name on each call, so it needs a loaded scene with a live sound
// handler.
AudioSource* Jingle() {
    return SoundHandler::Instance()->GetTransform().Find("Capturing")->GetObject().GetComponent<AudioSource>();
}

class RopesScenario : public ::testing::Test {
protected:
    void Load(std::string file) {
        app::RegisterAllTypes();
        e.LoadScene(SceneFile(std::move(file)));
        e.Frames(1);
    }
    test::TestEngine e;
};

TEST_F(RopesScenario, RopesDrainAndCaptureBuildingsWithOneJingleForThePlayersTeam) {
    Load("ropes_capture.json");
    Team* blue = Named<Team>("Blue");
    Team* green = Named<Team>("Green");
    Named<Team>("Red")->SetPoint(100);  // enough not to be eliminated by the first capture
    Named<Team>("Orange")->SetPoint(100);
    Building* a = Named<Building>("A");
    Building* b = Named<Building>("B");
    Building* c = Named<Building>("C");
    Rope* ropeA = Named<Rope>("RopeA");
    Rope* ropeB = Named<Rope>("RopeB");
    Rope* ropeC = Named<Rope>("RopeC");
    ASSERT_TRUE(a && b && c && ropeA && ropeB && ropeC && blue && green);
    ropeA->SetTeamId(blue);
    ropeB->SetTeamId(blue);
    ropeC->SetTeamId(green);

    // A loses a point about every half second: 2 at the start, 1 by 0.55 s, captured by 1.05 s. B
    // starts 0.1 s later, so at 1.05 s it has drained for only 0.95 s and the jingle can be A's
    // alone.
    a->AddSetedRope(ropeA);
    EXPECT_EQ(a->TotalPoints(), 2);
    e.Seconds(0.1);
    b->AddSetedRope(ropeB);
    EXPECT_EQ(b->TotalPoints(), 2);
    e.Seconds(0.45);  // 0.55 s
    EXPECT_EQ(a->TotalPoints(), 1);
    EXPECT_FALSE(Jingle()->IsPlaying());
    e.Seconds(0.5);  // 1.05 s: A captured
    EXPECT_EQ(a->TeamId(), TeamId::First);
    EXPECT_EQ(a->TotalPoints(), 1);
    ASSERT_TRUE(Jingle()->IsPlaying());
    const float pitch = Jingle()->Pitch();
    e.Seconds(0.1);  // 1.15 s: B captured while the jingle still sounds
    EXPECT_EQ(b->TeamId(), TeamId::First);
    EXPECT_EQ(Jingle()->Pitch(), pitch);
    // A jingle left running has advanced about 0.1 s times its pitch since the last check. One
    // restarted by B's capture, roughly 0.05 s ago, would fall short of 0.08.
    EXPECT_GT(Jingle()->Time(), 0.08 * pitch);  // not restarted
    e.Seconds(0.5);
    EXPECT_EQ(a->TotalPoints(), 2);  // the rope now reinforces its team's building

    // Playing time is clip length over pitch, so this outlasts any pitch down to 0.8: a 1 s clip
    // then takes 1.25 s. Without the wait, A's jingle could still be sounding when C is checked.
    e.Seconds(Jingle()->Clip()->Length() / 0.8);
    ASSERT_FALSE(Jingle()->IsPlaying());
    c->AddSetedRope(ropeC);
    e.Seconds(0.55);
    EXPECT_EQ(c->CapturingSystem().CurrentTeam(), green);
    EXPECT_FALSE(Jingle()->IsPlaying());  // only captures by the player's team sound
}

TEST_F(RopesScenario, RopeTornWhileListedByTwoBuildingsLeavesBothListsAndTheScene) {
    Load("ropes_tear.json");
    Building* source = Named<Building>("S");
    Building* target = Named<Building>("T");
    // Held by Ref because the test asks after the rope once it is destroyed; the Ref then reads as
    // false, where a raw pointer would dangle.
    Ref<Rope> rope = Named<Rope>("Rope");
    ASSERT_TRUE(source && target && rope);
    rope->SetTeamId(Named<Team>("Red"));
    rope->SetBuilding(source);
    source->AddPickedRope(rope.Get());
    target->AddSetedRope(rope.Get());
    ASSERT_EQ(source->PickedRopes().size(), 1u);
    ASSERT_EQ(target->SettedRopes().size(), 1u);
    // A second at rest without tearing shows that the later tear comes from moving the end point.
    e.Seconds(1.0);
    EXPECT_TRUE(rope->IsConnected());
    EXPECT_FALSE(rope->IsTorn());

    int torned = 0;
    // The counter stays in use past the tear and is read again after the rope is gone, so a second
    // event on removal would be noticed.
    auto watch = rope->Torned.Subscribe([&torned](Rope&) { ++torned; });
    rope->EndPoint()->SetPosition({60.0f, 1.0f, 0.0f});
    for (int i = 0; i < 60 && !rope->IsTorn(); ++i) e.Frames(1);
    ASSERT_TRUE(rope->IsTorn());
    EXPECT_EQ(torned, 1);
    EXPECT_TRUE(source->PickedRopes().empty());
    EXPECT_TRUE(target->SettedRopes().empty());
    // The two waits bracket the removal: still there 4.3 s after the tear, gone by 4.7 s.
    e.Seconds(4.3);
    EXPECT_TRUE(rope);
    e.Seconds(0.4);
    EXPECT_FALSE(rope);
    EXPECT_EQ(torned, 1);
}

TEST_F(RopesScenario, RopeTouchingASawIsCutAndRemovedAboutFourAndAHalfSecondsLater) {
    Load("ropes_saw.json");
    Building* target = Named<Building>("Target");
    Ref<Rope> cut = Named<Rope>("Cut");
    Ref<Rope> clear = Named<Rope>("Clear");
    ASSERT_TRUE(target && cut && clear);
    // Connected before the first step so that the cut shows as the end of the feed.
    cut->SetTeamId(Named<Team>("Red"));
    cut->Connect(target->CapturingSystem());
    int frames = 0;
    // The frame limit keeps a rope that misses the saw from looping forever; it is then still
    // connected and the assertion below fails.
    while (cut->IsConnected() && frames < 300) {
        e.Frames(1);
        ++frames;
    }
    ASSERT_FALSE(cut->IsConnected()) << "the rope never touched the saw";
    e.Seconds(4.3);
    EXPECT_TRUE(cut);
    e.Seconds(0.4);
    EXPECT_FALSE(cut);
    EXPECT_TRUE(clear);
    EXPECT_EQ(clear->GetTransform().Position(), Vector3(8.0f, 4.0f, 0.0f));  // never sank
}

TEST_F(RopesScenario, SoundServiceOutlivesTheLoadAndTheMutedChoiceIsKept) {
    app::RegisterAllTypes();
    e->SetBuildList({{"A", SceneFile("ropes_sound_a.json")}, {"B", SceneFile("ropes_sound_b.json")}});
    // Stored before the boot so that the first scene starts with it. The checks below show the
    // meaning: 1 is muted, 2 is sound on.
    engine::Prefs::SetInt(SoundButton::Sound, 1);
    ASSERT_TRUE(e->Boot(0));
    e.Frames(1);
    SoundHandler* service = SoundHandler::Instance();
    ASSERT_NE(service, nullptr);
    EXPECT_FALSE(FindObjectOfType<SoundButton>()->IsSoundEnabled());
    EXPECT_EQ(engine::AudioListener::Volume(), 0.0f);
    service->PlayWinSound();

    SceneManager::LoadScene("B");
    e.Frames(2);
    EXPECT_EQ(engine::Prefs::GetInt(SoundButton::Sound), 1);  // written back as the first scene ended
    EXPECT_EQ(FindObjectsOfType<SoundHandler>().size(), 1u);
    EXPECT_EQ(SoundHandler::Instance(), service);
    EXPECT_EQ(Named<SoundHandler>("SoundHandler Copy"), nullptr);
    EXPECT_EQ(service->LevelCounter(), 1);
    // Fetched again because the earlier button belonged to the scene that has ended.
    SoundButton* button = FindObjectOfType<SoundButton>();
    EXPECT_FALSE(button->IsSoundEnabled());
    button->OnButtonClick();
    EXPECT_EQ(engine::AudioListener::Volume(), 1.0f);
    e->Quit();
    EXPECT_EQ(engine::Prefs::GetInt(SoundButton::Sound), 2);
}

}  // namespace
}  // namespace tf
