/*
 * Checks that the scenery around a building follows its holder: zone sprites, ring, mesh, capture
 * burst, shaking, a sinking wall and a breaking wall. The fixture loads a scene, looks its objects
 * up by name and steps one frame; the tests then apply energy or ropes to the building directly
 * and read colours, play counts and positions back from the components. Some effects are read
 * straight after the hit and others only after frames have been stepped, and that difference is
 * part of what is checked. The last test has its own engine and scene, for a holder that changes
 * through a team's elimination.
 */
#include <gtest/gtest.h>

#include "app/run/types.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/io/loader.h"
#include "platform/motion/animator.h"
#include "platform/render/particle_effect.h"
#include "platform/render/renderer.h"
#include "presentation/building_decorations.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// tests/scenes/building_decorations.json after one frame.
class BuildingDecorations : public ::testing::Test {
protected:
    void SetUp() override {
        app::RegisterAllTypes();
        e.LoadScene([] {
            io::LoadSceneFile(SourceDir() + "/tests/scenes/building_decorations.json", SourceDir() + "/assets");
        });
        b = Named<Building>("B");
        blue = Named<Team>("Blue");
        red = Named<Team>("Red");
        green = Named<Team>("Green");
        ring = Named<engine::ParticleEffect>("Ring");
        burst = Named<engine::ParticleEffect>("CaptureBurst");
        ground = Named<engine::SpriteRenderer>("Ground");
        glow = Named<engine::SpriteRenderer>("Glow");
        mesh = Named<engine::MeshRenderer>("BuildingLook");
        shaking = Named<engine::Animator>("BuildingLook");
        sinking = &Named<WallMover>("SinkingWall")->GetTransform();
        breaking = Named<DestroyWallTrigger>("BreakingWall");
        // A fatal failure in SetUp keeps the test body from running, so the tests use these
        // pointers without further checks. It has to come before breaking is followed to its
        // children below.
        ASSERT_TRUE(b && blue && red && green && ring && burst && ground && glow && mesh && shaking && sinking &&
                    breaking);
        wall = &breaking->GetTransform().Find("Wall")->GetObject();
        dust = breaking->GetTransform().Find("Dust")->GetObject().GetComponent<engine::ParticleEffect>();
        rope0 = Named<Rope>("Rope0");
        rope1 = Named<Rope>("Rope1");
        // Without the registry nothing sums the teams' points: keep every team above elimination.
        for (Team* t : {blue, red, green}) t->SetPoint(100);
        e.Frames(1);
    }
    // Drains B to a capture by `team`.
    void CaptureBy(Team& team) {
        // A hit as large as the points B holds hands it over. The total is read at the moment of
        // the call, so this works whatever earlier hits or production have left there.
        b->CapturingSystem().ApplyEnergy(b->TotalPoints(), team);
        // On failure this returns from the helper only; the calling test goes on.
        ASSERT_EQ(b->TeamId(), team.TeamId());
    }
    Color MeshColour() const { return mesh->GetMaterial()->GetColor(); }

    TestEngine e;
    Building* b = nullptr;
    Team* blue = nullptr;
    Team* red = nullptr;
    Team* green = nullptr;
    engine::ParticleEffect* ring = nullptr;
    engine::ParticleEffect* burst = nullptr;
    engine::ParticleEffect* dust = nullptr;
    engine::SpriteRenderer* ground = nullptr;
    engine::SpriteRenderer* glow = nullptr;
    engine::MeshRenderer* mesh = nullptr;
    engine::Animator* shaking = nullptr;
    Transform* sinking = nullptr;
    DestroyWallTrigger* breaking = nullptr;
    // A Ref and not a raw pointer, because the wall is destroyed during some tests and they check
    // the handle itself: it turns false once the object is gone.
    Ref<SceneObject> wall;
    Rope* rope0 = nullptr;
    Rope* rope1 = nullptr;
};

TEST_F(BuildingDecorations, ZoneAndMeshStartInTheHoldersColour) {
    const Color r(red->Color());
    EXPECT_EQ(ring->StartColor(), r);
    EXPECT_EQ(ground->GetColor(), r);
    // The glow takes red, green and blue from the team but has a fixed alpha of 0.25.
    EXPECT_EQ(glow->GetColor(), Color(r.r, r.g, r.b, 0.25f));
    EXPECT_EQ(MeshColour(), r);
    // Taking on the first holder's colour is not a capture, so nothing has burst yet.
    EXPECT_EQ(burst->PlayCount(), 0);
}

TEST_F(BuildingDecorations, ACaptureRecoloursTheZoneAndBurstsInTheNewColour) {
    // No frame is stepped after this, so all the effects checked below have to happen inside the
    // capturing hit.
    CaptureBy(*green);
    const Color g(Color32{40, 200, 90, 255});
    EXPECT_EQ(ring->StartColor(), g);
    EXPECT_EQ(ground->GetColor(), g);
    EXPECT_EQ(glow->GetColor(), Color(g.r, g.g, g.b, 0.25f));
    EXPECT_EQ(burst->StartColor(), g);
    EXPECT_EQ(burst->PlayCount(), 1);
    EXPECT_TRUE(burst->IsPlaying());
    EXPECT_EQ(MeshColour(), g) << "the hit that captures brings the capturer's colour";
}

TEST_F(BuildingDecorations, EveryOutsideHitReappliesTheHoldersColourToTheMesh) {
    const struct {
        const char* name;
        Team* from;
    } hits[] = {{"friendly", red}, {"enemy, not capturing", blue}};
    for (const auto& hit : hits) {
        // White is a marker: only a repaint can turn the mesh red again. Without it the mesh would
        // still be red from before and the check would prove nothing.
        mesh->GetMaterial()->SetColor(Color::White());
        // Blue's single point must not capture, so B needs more than one point here.
        b->CapturingSystem().ApplyEnergy(1, *hit.from);
        EXPECT_EQ(MeshColour(), Color(red->Color())) << hit.name;
    }
    mesh->GetMaterial()->SetColor(Color::White());
    b->CapturingSystem().IncreseEnergy(1);
    EXPECT_EQ(MeshColour(), Color::White()) << "production is no hit from outside";
}

TEST_F(BuildingDecorations, TheBuildingShakesWhileRopesArePluggedIn) {
    b->AddSetedRope(rope0);
    e.Frames(1);
    EXPECT_EQ(shaking->CurrentState(), "Shaking");
    b->AddSetedRope(rope1);
    e.Frames(1);
    // Only the last rope to leave may stop the shaking, so taking one of two away must change
    // nothing.
    b->OnRopeRemoved(*rope1);
    e.Frames(1);
    EXPECT_EQ(shaking->CurrentState(), "Shaking") << "one rope is still listed";
    b->OnRopeRemoved(*rope0);
    e.Frames(2);
    EXPECT_EQ(shaking->CurrentState(), "Still");
    // The second rope arrived while the animator was already shaking. A trigger left unused from
    // then would start the shaking again after it had settled.
    EXPECT_TRUE(shaking->PendingTriggers().empty()) << "no stale trigger replays the shaking";
    b->AddSetedRope(rope1);
    e.Frames(1);
    EXPECT_EQ(shaking->CurrentState(), "Shaking");
}

TEST_F(BuildingDecorations, AnyChangeOfHandsSinksTheWallWithinASecondAndItStaysDown) {
    const float start = sinking->Position().y;
    CaptureBy(*green);
    e.Frames(30);
    EXPECT_LT(sinking->Position().y, start);
    // Halfway through, the wall must lie strictly between its start and -5, which rules out a jump
    // straight to the end.
    EXPECT_GT(sinking->Position().y, -5.0f);
    e.Frames(30);
    EXPECT_FLOAT_EQ(sinking->Position().y, -5.0f);
    // Another change of hands must neither raise the wall again nor push it below -5.
    CaptureBy(*red);
    e.Frames(60);
    EXPECT_FLOAT_EQ(sinking->Position().y, -5.0f);
}

TEST_F(BuildingDecorations, OnlyThePlayersTeamBreaksTheWall) {
    // A second apart, so that each change of hands shows at once.
    CaptureBy(*green);
    EXPECT_TRUE(wall);
    EXPECT_EQ(dust->PlayCount(), 0);
    e.Seconds(1.0);
    CaptureBy(*blue);
    // No frame has been stepped since the capture: the wall and the dust react within the hit
    // itself.
    EXPECT_FALSE(wall);
    EXPECT_EQ(dust->PlayCount(), 1);
    e.Seconds(1.0);
    // Blue has to lose the building before it can capture it again. The wall is already gone by
    // then, so the trigger must cope without it, and the dust count goes from 1 to 2.
    CaptureBy(*red);
    e.Seconds(1.0);
    CaptureBy(*blue);
    EXPECT_EQ(dust->PlayCount(), 2) << "a later capture only replays the particles";
}

// The wall is in the figures' way: it goes with the real capture, even while the colours still wait.
TEST_F(BuildingDecorations, AQuickRecaptureByThePlayerBreaksTheWallAtOnceWhileTheShownHolderWaits) {
    CaptureBy(*green);
    e.Seconds(0.5);
    // Green has been shown since 0 s, so a capture at 0.5 s falls inside the hold. The 0.6 s
    // stepped further down bring the clock to 1.1 s, past its end.
    CaptureBy(*blue);
    EXPECT_TRUE(b->Shown().IsHolding());
    EXPECT_EQ(b->Shown().ShownTeamId(), green->TeamId()) << "the colours hold Green for the rest of the second";
    EXPECT_FALSE(wall);
    EXPECT_EQ(dust->PlayCount(), 1);
    e.Seconds(0.6);
    EXPECT_EQ(b->Shown().ShownTeamId(), blue->TeamId());
    EXPECT_EQ(dust->PlayCount(), 1) << "shown later, broken once";
}

// Red's buildings A and B of tests/scenes/decorations_elimination.json, Red beaten by Green at A.
TEST(BuildingDecorationsElimination, TheBeatenTeamsOtherBuildingsShowTheirNewHolderAndBurstOnce) {
    app::RegisterAllTypes();
    TestEngine e;
    e.LoadScene([] {
        io::LoadSceneFile(SourceDir() + "/tests/scenes/decorations_elimination.json", SourceDir() + "/assets");
    });
    e.Frames(1);
    Building* a = Named<Building>("A");
    Building* b = Named<Building>("B");
    Team* red = Named<Team>("Red");
    Team* green = Named<Team>("Green");
    ASSERT_TRUE(a && b && red && green);
    struct Dress {
        engine::SpriteRenderer* ground;
        engine::MeshRenderer* mesh;
        engine::ParticleEffect* burst;
    };
    auto dress = [](Building& at) {
        Transform& t = at.GetTransform();
        return Dress{t.Find("BuildingZone/Ground")->GetObject().GetComponent<engine::SpriteRenderer>(),
                     t.Find("BuildingLook")->GetObject().GetComponent<engine::MeshRenderer>(),
                     t.Find("CaptureBurst")->GetObject().GetComponent<engine::ParticleEffect>()};
    };

    red->SetPoint(2);
    green->SetPoint(40);
    // With Red's points set to 2, losing A to this single point is enough to eliminate it; Green's
    // 40 keep it in play.
    a->CapturingSystem().ApplyEnergy(1, *green);
    ASSERT_EQ(red->TeamId(), TeamId::Third) << "Red is beaten";
    // B still refers to the same Team object; what changed is the id that object reports.
    // Decorations that waited for a different Team pointer would miss this change.
    ASSERT_EQ(b->CapturingSystem().CurrentTeam(), red) << "B changed hands without a capture of its own";
    e.Frames(1);
    const Color g(green->Color());
    // A changed hands by a hit and B through Red's new id, yet both must end with the same look
    // and exactly one burst.
    for (Building* building : {a, b}) {
        SCOPED_TRACE(building->GetObject().Name());
        const Dress d = dress(*building);
        EXPECT_EQ(d.ground->GetColor(), g);
        EXPECT_EQ(d.mesh->GetMaterial()->GetColor(), g);
        EXPECT_EQ(d.burst->StartColor(), g);
        EXPECT_EQ(d.burst->PlayCount(), 1);
    }
    e.Frames(30);
    EXPECT_EQ(dress(*b).burst->PlayCount(), 1) << "one burst for one change";
    b->CapturingSystem().ApplyEnergy(1, *green);
    e.Frames(1);
    EXPECT_EQ(dress(*b).burst->PlayCount(), 1) << "a friendly hit is no change of hands";
    EXPECT_EQ(dress(*b).mesh->GetMaterial()->GetColor(), g);
}

}  // namespace
}  // namespace tf::test
