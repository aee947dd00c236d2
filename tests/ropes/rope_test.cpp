/*
 * Checks how a connected rope feeds points to a capturing system, how its stretching scale is
 * computed, and how it tears or disappears. The fixture loads ropes and two teams from text and
 * connects the main rope to a capturing system of its own, which belongs to no building, so points
 * and change events can be followed without other influences. Connect takes the first step of the
 * feed at once; later steps come with the frames. Disconnect stops the feed, and with true it also
 * starts the sequence that ends in the rope's removal.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/run/types.h"
#include "match/capturing_system.h"
#include "match/team.h"
#include "match/types.h"
#include "platform/io/loader.h"
#include "platform/render/material.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf {
namespace {

// One frame of 1/60 s, so 30 frames are the half second between two points.
constexpr float kFrame = 1.0f / 60.0f;

// Two teams, a rope from the template hanging below a holder, and a short stiff rope whose two
// particles are pinned to two posts.
constexpr const char* kScene = R"({"objects": [
  {"id": "blue", "name": "Blue", "components": [{"type": "Team", "_teamId": "First", "_color": [0, 0, 255, 255]}]},
  {"id": "red", "name": "Red", "components": [{"type": "Team", "_teamId": "Second", "_color": [255, 0, 0, 255]}]},
  {"id": "holder", "name": "Holder", "position": [0, 3, 0]},
  {"id": "rope", "template": "Rope", "parent": "holder", "overrides": {"SimulatedRope": {"_tearResistance": 1.3}}},
  {"id": "postA", "name": "PostA", "position": [10, 5, 0]},
  {"id": "postB", "name": "PostB", "position": [13, 5, 0]},
  {"id": "short", "name": "Short", "position": [10, 5, 0], "components": [
    {"type": "SimulatedRope", "_particleCount": 2, "_spacing": 2.5, "_bending": false, "_tearResistance": 5,
     "_startPoint": "@postA", "_endPoint": "@postB"},
    {"type": "RopeAttachment", "_target": "@postA", "_end": "Start"},
    {"type": "Rope", "_simulatedRope": "@short/SimulatedRope"}]},
  {"id": "shortEnd", "name": "ShortEnd", "parent": "short",
   "components": [{"type": "RopeAttachment", "_rope": "@short/SimulatedRope", "_target": "@postB", "_end": "End"}]},
  {"id": "postC", "name": "PostC", "position": [0, 8, 0]},
  {"id": "postD", "name": "PostD", "position": [2, 8, 0]},
  {"id": "exact", "name": "Exact", "position": [0, 8, 0], "components": [
    {"type": "SimulatedRope", "_particleCount": 2, "_spacing": 1.73, "_bending": false, "_tearResistance": 5,
     "_startPoint": "@postC", "_endPoint": "@postD"},
    {"type": "RopeAttachment", "_target": "@postC", "_end": "Start"},
    {"type": "Rope", "_simulatedRope": "@exact/SimulatedRope"}]},
  {"id": "exactEnd", "name": "ExactEnd", "parent": "exact",
   "components": [{"type": "RopeAttachment", "_rope": "@exact/SimulatedRope", "_target": "@postD", "_end": "End"}]}
]})";

class RopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::RegisterAllTypes();
        RegisterMatchTypes();
        e.LoadScene([] { io::LoadSceneText(kScene, "ropes.json", test::SourceDir() + "/assets"); });
        // The conditional picks the member itself, not its value, so the assignment stores the
        // team in blue or red.
        for (Team* t : FindObjectsOfType<Team>()) (t->TeamId() == TeamId::First ? blue : red) = t;
        for (Rope* r : FindObjectsOfType<Rope>()) {
            // Whatever is not called Short or Exact is taken as the main rope, so another rope
            // added to the scene needs its own case here.
            const std::string& name = r->GetObject().Name();
            (name == "Short" ? shortRope : name == "Exact" ? exactRope : rope) = r;
        }
        ASSERT_TRUE(blue && red && rope && shortRope);
        // The main rope is Blue's, which makes a system held by blue its own and one held by red
        // an enemy's.
        rope->SetTeamId(blue);
        changes = target.PointsChanged.Subscribe([this](int) { ++pointChanges; });
        e.Frames(1);
    }
    float Offset() const { return rope->Renderer()->GetMaterial()->GetTextureOffset("_MainTex").y; }

    test::TestEngine e;
    Team* blue = nullptr;
    Team* red = nullptr;
    // These references turn false when the rope is destroyed, so tests can go on asking after its
    // removal.
    Ref<Rope> rope;
    Ref<Rope> shortRope;
    Ref<Rope> exactRope;  // rest 1.73: present length over rest over 1.2 misses 1 by one unit there
    // Declared after the engine, so it is destroyed first, while the engine and the rope still
    // exist.
    CapturingSystem target;
    Connection changes;
    int pointChanges = 0;
};

// The wait after a step depends on the points that step leaves. From 58 the first step gives 59
// and waits half a second; the next, at frame 30, gives 60 and waits a quarter, so the third comes
// at frame 45. The checks stand three frames to either side of each step, so rounding of the frame
// time cannot upset them. At 60 the total stays put, yet a change is still raised.
TEST_F(RopeTest, FeedGivesAPointAtOnceThenEveryHalfSecondOrQuarterAtTheTop) {
    struct Check {
        int frames;  // since Connect
        int points;
        int changes;
    };
    const struct {
        const char* name;
        bool ownTeam;
        int initial;
        std::vector<Check> checks;
    } cases[] = {
        {"enemy building", false, 30, {{0, 29, 1}, {27, 29, 1}, {33, 28, 2}, {57, 28, 2}, {63, 27, 3}}},
        {"own building at 60", true, 60, {{0, 60, 1}, {12, 60, 1}, {18, 60, 2}, {27, 60, 2}, {33, 60, 3}}},
        {"own building below 60", true, 58, {{0, 59, 1}, {27, 59, 1}, {33, 60, 2}, {42, 60, 2}, {48, 60, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target.Init(c.ownTeam ? blue : red, c.initial);
        // Reset after Init, so that the count holds the feed's changes and nothing raised by the
        // set-up.
        pointChanges = 0;
        rope->Connect(target);
        int ran = 0;
        for (const Check& k : c.checks) {
            // The check times count from Connect, so the difference is run: 0, 27, 6, 24 and 6
            // frames in the first case.
            e.Frames(k.frames - ran);
            ran = k.frames;
            EXPECT_EQ(target.TotalPoints(), k.points) << "after " << k.frames << " frames";
            EXPECT_EQ(pointChanges, k.changes) << "after " << k.frames << " frames";
        }
        rope->Disconnect(false);
        // A full second is longer than the longest wait between steps, so nothing of this feed is
        // pending when the next case connects.
        e.Frames(60);
    }
}

TEST_F(RopeTest, DisconnectedRopeGivesNoMorePointsAndKeepsItsOffsetUntilReconnected) {
    int connected = 0;
    rope->LaunchOnRopeConnected([&connected] { ++connected; });
    target.Init(red, 30);
    rope->Connect(target);
    EXPECT_TRUE(rope->IsConnected());
    EXPECT_EQ(connected, 1);
    e.Frames(20);
    EXPECT_NEAR(Offset(), 21 * kFrame, 1e-4f);  // one step inside Connect, one per frame since
    rope->Disconnect(false);
    EXPECT_FALSE(rope->IsConnected());
    const float kept = Offset();
    // 20 frames were too few for a second point, and the 90 that follow would have brought several
    // if the feed still ran.
    e.Frames(90);
    EXPECT_EQ(target.TotalPoints(), 29);
    EXPECT_EQ(Offset(), kept);

    rope->Connect(target);
    EXPECT_EQ(connected, 2);
    EXPECT_EQ(target.TotalPoints(), 28);
    EXPECT_NEAR(Offset(), kFrame, 1e-6f);  // from 0 again
    e.Frames(60);
    // The expected offset is about 1.017, so it runs on past 1 instead of wrapping round.
    EXPECT_NEAR(Offset(), 61 * kFrame, 1e-3f);  // one texture unit per second
}

TEST_F(RopeTest, QuickReconnectRunsOneFeedOnly) {
    target.Init(red, 50);
    rope->Connect(target);
    e.Frames(20);
    rope->Disconnect(false);
    // 25 frames after the first Connect its next step is still 5 frames away, so a feed that
    // survived the reconnect would take an extra point soon after.
    e.Frames(5);
    rope->Connect(target);  // the first feed's next step is still pending
    e.Frames(55);           // steps of the new feed at 0 and 0.5 s only
    // One point from the first feed and two from the second leave 47; the second feed's third step
    // would come at frame 60, after the 55 run here.
    EXPECT_EQ(target.TotalPoints(), 50 - 1 - 2);
}

TEST_F(RopeTest, StretchingScaleIsPresentLengthOverRestOverOnePointTwo) {
    auto* posts = shortRope->GetObject().GetScene();
    Transform* postB = nullptr;
    for (const auto& root : posts->Roots())
        if (root->Name() == "PostB") postB = &root->GetTransform();
    ASSERT_NE(postB, nullptr);
    // The rest length is one segment of 2.5, and 2.5 * 1.2 = 3, so 3 gives 1 and 6 gives 2. The
    // posts differ along one axis by distances a float holds exactly, which is why the results can
    // be compared for equality.
    const struct {
        float distance;
        float scale;
    } cases[] = {{3.0f, 1.0f}, {2.5f, 1.0f / 1.2f}, {6.0f, 2.0f}};
    for (const auto& c : cases) {
        postB->SetPosition({10.0f + c.distance, 5.0f, 0.0f});
        e.Frames(30);
        ASSERT_EQ(shortRope->SimulatedRope()->CurrentLength(), c.distance);
        EXPECT_EQ(shortRope->SimulatedRope()->StretchingScale(), c.scale) << c.distance;
    }
}

TEST_F(RopeTest, StretchingScaleIsExactlyOneAtOnePointTwoTimesTheRestLength) {
    Transform* postD = nullptr;
    for (const auto& root : exactRope->GetObject().GetScene()->Roots())
        if (root->Name() == "PostD") postD = &root->GetTransform();
    ASSERT_NE(postD, nullptr);
    const float rest = exactRope->SimulatedRope()->RestLength();
    const float length = rest * 1.2f;
    // Guards the choice of 1.73: with a rest length where both ways of dividing give 1, the test
    // could not tell them apart.
    ASSERT_NE(length / rest / 1.2f, 1.0f);  // the two-division form would miss here
    // PostC stands at x = 0, so the distance between the posts is this very float, with no
    // rounding from a subtraction.
    postD->SetPosition({length, 8.0f, 0.0f});
    e.Frames(30);
    ASSERT_EQ(exactRope->SimulatedRope()->CurrentLength(), length);
    EXPECT_EQ(exactRope->SimulatedRope()->StretchingScale(), 1.0f);
}

TEST_F(RopeTest, AFeedEndsOnceItsCapturingSystemIsGone) {
    auto gone = std::make_unique<CapturingSystem>();
    gone->Init(red, 50);
    rope->Connect(*gone);
    EXPECT_EQ(gone->TotalPoints(), 49);
    gone.reset();  // never happens while a building lives; the feed must not touch freed memory
    // 40 frames take the feed past its next step at frame 30, the first moment it would use the
    // system that is gone. Only the feed ends; the rope still counts as connected.
    e.Frames(40);
    EXPECT_TRUE(rope->IsConnected());
    target.Init(red, 50);
    rope->Connect(target);  // a new feed after the one that ended
    EXPECT_EQ(target.TotalPoints(), 49);
}

TEST_F(RopeTest, TearRaisesTornedOnceBeforeIsTornThenTheRopeDisappears) {
    std::vector<bool> tornSeen;
    // Records what IsTorn says during the event. Subscribers still see false, and the rope turns
    // torn once they have been told.
    auto watch = rope->Torned.Subscribe([&tornSeen](Rope& r) { tornSeen.push_back(r.IsTorn()); });
    Transform* mesh = &rope->Plug()->MeshRenderer()->GetTransform();
    // Pulling the end 60 units away overstretches the rope. The loop stops at the first event or
    // after 30 frames.
    rope->EndPoint()->SetPosition({0.0f, 3.0f, 60.0f});
    for (int i = 0; i < 30 && tornSeen.empty(); ++i) e.Frames(1);
    ASSERT_EQ(tornSeen, std::vector<bool>{false});
    EXPECT_TRUE(rope->IsTorn());
    EXPECT_EQ(mesh->Parent(), nullptr);
    EXPECT_FALSE(rope->Plug()->MeshRenderer()->IsEnabled());
    // A tear runs the same length of time as the disappearing sequence, about 4.5 s: the rope is
    // there at 4.4 s and gone at 4.6 s.
    e.Seconds(4.4);
    ASSERT_TRUE(rope);
    EXPECT_EQ(tornSeen.size(), 1u);
    e.Seconds(0.2);
    EXPECT_FALSE(rope);
}

// The sequence loosens both ends and hides the plug's mesh at 0.5 s, takes the rope off its parent
// and starts sinking it at 2.5 s, and removes it at 4.5 s. The test looks shortly before and after
// these moments, and starts a second sequence at 1 s to see how two of them overlap.
TEST_F(RopeTest, DisappearingSequenceLoosensSinksAndRemovesTheRope) {
    auto* startAttachment = rope->StartPoint()->GetObject().GetComponent<engine::RopeAttachment>();
    auto* endAttachment = rope->EndPoint()->GetObject().GetComponent<engine::RopeAttachment>();
    Transform* holder = rope->GetTransform().Parent();
    const float startY = rope->GetTransform().Position().y;
    rope->Disconnect(true);
    e.Seconds(0.4);
    EXPECT_TRUE(startAttachment->IsEnabled());
    EXPECT_TRUE(endAttachment->IsEnabled());
    e.Seconds(0.2);
    EXPECT_FALSE(startAttachment->IsEnabled());
    EXPECT_FALSE(endAttachment->IsEnabled());
    EXPECT_FALSE(rope->Plug()->MeshRenderer()->IsEnabled());
    e.Seconds(0.4);
    rope->Disconnect(true);  // one more sequence; the first one to end removes the rope
    e.Seconds(1.4);          // 2.4 s
    EXPECT_EQ(rope->GetTransform().Parent(), holder);
    EXPECT_EQ(rope->GetTransform().Position().y, startY);
    e.Seconds(0.2);  // 2.6 s
    EXPECT_EQ(rope->GetTransform().Parent(), nullptr);
    e.Seconds(0.85);  // 3.45 s: sinking at 0.5 units per second since 2.5 s
    // 0.95 s of sinking at 0.5 units per second is 0.475.
    EXPECT_NEAR(startY - rope->GetTransform().Position().y, 0.475f, 0.02f);
    e.Seconds(1.0);  // 4.45 s: the second sequence has been sinking it too since 3.5 s
    ASSERT_TRUE(rope);
    // The two sequences add up: 1.95 s of the first gives 0.975 and 0.95 s of the second gives
    // 0.475, so the rope sinks twice as fast while both run.
    EXPECT_NEAR(startY - rope->GetTransform().Position().y, 0.975f + 0.475f, 0.03f);
    e.Seconds(0.15);
    EXPECT_FALSE(rope);
    // The second sequence would end at 5.5 s, and this runs to 6.6 s, so it has to cope with a
    // rope that is already gone, without logging a warning.
    e.Seconds(2.0);
    EXPECT_TRUE(e.Log().Texts(spdlog::level::warn).empty());
}

}  // namespace
}  // namespace tf
