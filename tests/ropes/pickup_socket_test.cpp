#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include <gtest/gtest.h>

#include "carrying/rope_handler.h"
#include "match/building.h"
#include "match/match_engine.h"
#include "match/team.h"
#include "platform/render/material.h"
#include "ropes/plug.h"
#include "ropes/rope.h"
#include "ropes/rope_pick_up_trigger.h"
#include "ropes/rope_spawner.h"

namespace tf {
namespace {

using test::Named;

// The scene of tests/scenes/pickup_socket.json: Blue's building with a socket at (0, 0, 3) whose delay is
// 0.5 s, two Blue figures and a Red one, all standing away from it.
class PickUpSocketTest : public ::testing::Test {
public:
    void SetUp() override {
        e.LoadFile("pickup_socket.json");
        base = Named<Building>("Base");
        socket = Named<RopePickUpTrigger>("Socket");
        spawner = Named<RopeSpawner>("Socket");
        walker = Named<RopeHandler>("Walker");
        second = Named<RopeHandler>("Second");
        enemy = Named<RopeHandler>("Enemy");
        red = Named<Team>("Red");
        ASSERT_TRUE(base && socket && spawner && walker && second && enemy && red);
        // Enough points that losing the building does not eliminate Blue (which would make its figures Red).
        Named<Team>("Blue")->SetPoint(100);
        e.Frames(1);
    }

    static void MoveTo(RopeHandler* figure, Vector3 position) {
        figure->GetTransform().SetPosition(position);
    }
    void WalkIn(RopeHandler* figure) { MoveTo(figure, kInside); }
    void WalkOut(RopeHandler* figure) { MoveTo(figure, kOutside); }
    // Frames until the socket's spawner has made a rope (at most `limit`); the count waited.
    int FramesUntilSpawned(int limit = 120) {
        for (int i = 0; i < limit; ++i) {
            if (spawner->CachedRope()) return i;
            e.Frames(1);
        }
        return limit;
    }
    static int RopeCount() { return static_cast<int>(FindObjectsOfType<Rope>().size()); }

    static constexpr Vector3 kInside{0.0f, 0.0f, 3.0f};
    static constexpr Vector3 kOutside{0.0f, 0.0f, 12.0f};

    test::MatchEngine e;
    Building* base = nullptr;
    RopePickUpTrigger* socket = nullptr;
    RopeSpawner* spawner = nullptr;
    RopeHandler* walker = nullptr;
    RopeHandler* second = nullptr;
    RopeHandler* enemy = nullptr;
    Team* red = nullptr;
};

TEST_F(PickUpSocketTest, DelayThenFlightThenHandOver) {
    WalkIn(walker);
    e.Seconds(0.4);
    EXPECT_TRUE(socket->IsPickingUp());
    EXPECT_EQ(RopeCount(), 0);
    e.Seconds(0.15);
    Rope* rope = spawner->CachedRope();
    ASSERT_NE(rope, nullptr);
    EXPECT_FALSE(socket->IsPickingUp());
    EXPECT_EQ(socket->CachedRope(), rope);
    EXPECT_EQ(rope->Team(), walker->Team());
    EXPECT_EQ(rope->Building(), base);
    EXPECT_EQ(walker->PickUpTrigger(), socket);
    // Coloured after the carrier's team on the rope's and the plug's own materials.
    const Color blue = Color32{40, 40, 220, 255};
    EXPECT_EQ(rope->Renderer()->GetMaterial()->GetColor(), blue);
    EXPECT_EQ(rope->Plug()->MeshRenderer()->GetMaterial()->GetColor(), blue);
    // The rope hangs under the rope point, which stands on the spawner.
    EXPECT_EQ(rope->GetTransform().Parent(), spawner->RopePoint());
    EXPECT_EQ(spawner->RopePoint()->Position(), spawner->GetTransform().Position());

    e.Seconds(0.5);
    EXPECT_TRUE(walker->HasRope());
    EXPECT_EQ(walker->CurrentRope(), rope);
    EXPECT_EQ(socket->CachedRope(), nullptr);
    EXPECT_EQ(base->PickUpedRopesCount(), 1);
    EXPECT_EQ(rope->StartPoint()->Parent()->GetObject().Name(), "Start");
    EXPECT_EQ(rope->GetTransform().Parent(), spawner->RopePoint());
    EXPECT_EQ(rope->Plug()->GetTransform().Parent(), walker->RopePoint());
}

// Figures the take rule refuses: nothing starts, now or later.
struct RefusedCase {
    const char* what;
    RopeHandler* (*prepare)(PickUpSocketTest&);
};
// Names the case in test names (not the bytes of the struct).
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }
class RefusedFigureTest : public PickUpSocketTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedFigureTest, GetsNothing) {
    RopeHandler* figure = GetParam().prepare(*this);
    const int ropes = RopeCount();
    WalkOut(figure);
    e.Frames(2);
    WalkIn(figure);
    e.Seconds(2.0);
    EXPECT_EQ(RopeCount(), ropes);
    EXPECT_FALSE(socket->IsPickingUp());
}

INSTANTIATE_TEST_SUITE_P(
    Figures, RefusedFigureTest,
    ::testing::Values(RefusedCase{"OfAnotherTeam", [](PickUpSocketTest& t) { return t.enemy; }},
                      RefusedCase{"HoldingARope",
                                  [](PickUpSocketTest& t) {
                                      t.WalkIn(t.second);  // fetches a rope first
                                      t.e.Seconds(1.5);
                                      EXPECT_TRUE(t.second->HasRope());
                                      // Jumping out of the socket in one frame would tear it.
                                      t.second->CurrentRope()->SimulatedRope()->SetTearingEnabled(false);
                                      return t.second;
                                  }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PickUpSocketTest, SecondFigureDuringTheDelayIsIgnoredUntilItComesBack) {
    WalkIn(walker);
    e.Seconds(0.2);
    MoveTo(second, kInside + Vector3(0.3f, 0.0f, 0.0f));
    e.Seconds(3.0);
    EXPECT_TRUE(walker->HasRope());
    EXPECT_FALSE(second->HasRope());
    EXPECT_EQ(RopeCount(), 1);

    WalkOut(second);
    e.Frames(2);
    MoveTo(second, kInside + Vector3(0.3f, 0.0f, 0.0f));
    e.Seconds(1.5);
    EXPECT_TRUE(second->HasRope());
    EXPECT_EQ(base->PickUpedRopesCount(), 2);
}

TEST_F(PickUpSocketTest, LeavingJustBeforeTheDelayEndsMakesNoRope) {
    WalkIn(walker);
    e.Frames(1);  // seen entering
    e.Seconds(0.4);
    WalkOut(walker);
    e.Seconds(2.0);
    EXPECT_EQ(RopeCount(), 0);
    EXPECT_FALSE(socket->IsPickingUp());
    EXPECT_EQ(socket->CurrentRopeHandler(), nullptr);
}

// The plug on its way turns back and its rope is removed when it reaches the socket; the building lists
// nothing.
struct InterruptCase {
    const char* what;
    void (*interrupt)(PickUpSocketTest&);
};
// Names the case in test names (not the bytes of the struct).
void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.what; }
class InterruptedFlightTest : public PickUpSocketTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptedFlightTest, SendsThePlugBack) {
    // A hand far above the socket keeps the plug in the air long enough.
    walker->RopePoint()->SetLocalPosition({0.0f, 6.0f, 0.0f});
    WalkIn(walker);
    FramesUntilSpawned();
    Ref<Rope> rope = spawner->CachedRope();
    ASSERT_TRUE(rope);
    e.Frames(3);
    const float away =
        glm::distance(rope->Plug()->GetTransform().Position(), socket->GetTransform().Position());
    EXPECT_GT(away, 0.5f);
    GetParam().interrupt(*this);
    e.Frames(2);  // the physics step sees a walk-out
    EXPECT_EQ(socket->CachedRope(), nullptr);
    e.Seconds(1.5);
    EXPECT_FALSE(rope);
    EXPECT_FALSE(walker->HasRope());
    EXPECT_EQ(base->PickUpedRopesCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Interruptions, InterruptedFlightTest,
    ::testing::Values(InterruptCase{"CarrierWalksOut", [](PickUpSocketTest& t) { t.WalkOut(t.walker); }},
                      InterruptCase{"StopTaking", [](PickUpSocketTest& t) { t.socket->StopTaking(); }},
                      InterruptCase{
                          "BuildingChangesTeam",
                          [](PickUpSocketTest& t) { t.base->CapturingSystem().ApplyEnergy(10, *t.red); }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(PickUpSocketTest, CarrierThatGotAnotherRopeMeanwhileSendsThePlugBack) {
    walker->RopePoint()->SetLocalPosition({0.0f, 6.0f, 0.0f});
    WalkIn(walker);
    FramesUntilSpawned();
    Ref<Rope> flying = spawner->CachedRope();
    ASSERT_TRUE(flying);
    Rope* other = Instantiate(Template<Rope>(io::LoadTemplate("Rope", test::SourceDir() + "/assets")));
    ASSERT_NE(other, nullptr);
    other->SimulatedRope()->SetTearingEnabled(false);  // its plug jumps into the hand
    walker->TakeRope(other);
    e.Seconds(2.0);
    EXPECT_FALSE(flying);
    EXPECT_EQ(walker->CurrentRope(), other);
    EXPECT_EQ(base->PickUpedRopesCount(), 0);
}

TEST_F(PickUpSocketTest, FullBuildingRefusesUntilARopeIsRemoved) {
    std::vector<Rope*> out;
    for (int i = 0; i < base->MaxPickUpedRopes(); ++i) {
        out.push_back(test::MakeRope(Named<Team>("Blue"), "Out" + std::to_string(i)));
        base->AddPickedRope(out.back());
    }
    EXPECT_FALSE(socket->IsThereFreeRope());
    WalkIn(walker);
    e.Seconds(1.5);
    EXPECT_FALSE(walker->HasRope());
    EXPECT_FALSE(socket->TryAttach(*walker));

    base->OnRopeRemoved(*out.front());
    EXPECT_TRUE(socket->IsThereFreeRope());
    EXPECT_TRUE(socket->TryAttach(*walker));
    e.Seconds(1.5);
    EXPECT_TRUE(walker->HasRope());
}

TEST_F(PickUpSocketTest, ChangeOfTeamOffersTheRopeToTheFigureStandingThere) {
    WalkIn(enemy);
    e.Seconds(1.0);
    EXPECT_FALSE(socket->IsPickingUp());
    base->CapturingSystem().ApplyEnergy(10, *red);
    ASSERT_EQ(base->TeamId(), TeamId::Second);
    EXPECT_TRUE(socket->IsPickingUp());
    EXPECT_EQ(socket->CurrentRopeHandler(), enemy);
    e.Seconds(1.5);
    ASSERT_TRUE(enemy->HasRope());
    EXPECT_EQ(enemy->CurrentRope()->TeamId(), TeamId::Second);
}

TEST_F(PickUpSocketTest, ChangeOfTeamRefusesAFigureOfTheOldTeam) {
    WalkIn(walker);
    e.Seconds(0.2);
    base->CapturingSystem().ApplyEnergy(10, *red);
    EXPECT_FALSE(socket->IsPickingUp());
    e.Seconds(1.5);
    EXPECT_EQ(RopeCount(), 0);
}

// Unchecked taking for a Red carrier at Blue's building: a rope of Red's team sourced at Blue's
// building, its plug teleported, handed over two frames after the start; StopTaking cannot cancel it.
TEST_F(PickUpSocketTest, TakeTutorSkipsTheTakeRule) {
    socket->SetCurrentRopeHandler(enemy);
    socket->TakeTutor(0.0f, *enemy);
    socket->StopTaking();
    e.Frames(1);
    Rope* rope = spawner->CachedRope();
    ASSERT_NE(rope, nullptr);
    EXPECT_EQ(rope->Plug()->GetTransform().Position(), enemy->RopePoint()->Position());
    EXPECT_FALSE(enemy->HasRope());
    e.Frames(1);
    ASSERT_TRUE(enemy->HasRope());
    EXPECT_EQ(enemy->CurrentRope(), rope);
    EXPECT_EQ(rope->TeamId(), TeamId::Second);
    EXPECT_EQ(rope->Building(), base);
    EXPECT_EQ(base->PickUpedRopesCount(), 1);
}

// Two ropes spawned before the first hand-over: the hand-over gives the second rope to the second carrier.
TEST_F(PickUpSocketTest, SecondSpawnReplacesThePendingRopeAndCarrier) {
    Rope* first = spawner->Spawn(*walker);
    Rope* next = spawner->Spawn(*second);
    ASSERT_TRUE(first && next);
    spawner->AttachRope();
    EXPECT_FALSE(walker->HasRope());
    EXPECT_EQ(second->CurrentRope(), next);
    EXPECT_EQ(next->StartPoint()->Parent()->GetObject().Name(), "Start");
    EXPECT_EQ(first->Plug()->GetTransform().Position(), spawner->GetTransform().Position());
}

TEST_F(PickUpSocketTest, SpawnerWithoutRopePointMakesNothing) {
    spawner->SetRopePoint(nullptr);
    EXPECT_EQ(spawner->Spawn(*walker), nullptr);
    EXPECT_EQ(RopeCount(), 0);
    EXPECT_TRUE(e.Log().Contains("no rope point"));
    WalkIn(walker);
    e.Seconds(1.5);
    EXPECT_FALSE(walker->HasRope());
    EXPECT_FALSE(socket->IsPickingUp());
}

}  // namespace
}  // namespace tf
