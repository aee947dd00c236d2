/*
 * Checks a plug's flight to a target, its raise and set glides, its poses in hand and socket, and
 * how it gives up its mesh. A small scene is built from text, and each test calls the plug
 * directly, then steps frames and compares positions and the number of arrival callbacks. A flight
 * takes its first step inside FlyTo, so results are checked both right after the call and after
 * later frames.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "app/run/types.h"
#include "platform/io/loader.h"
#include "ropes/plug.h"
#include "support/test_engine.h"

namespace tf {
namespace {

using engine::MeshRenderer;
using engine::ParticleEffect;

// The tests take one frame as 1/60 s, so a speed times this is the distance covered in one step.
constexpr float kFrame = 1.0f / 60.0f;

// A plug at the origin with its mesh on a child, and a target to fly to.
class PlugTest : public ::testing::Test {
protected:
    void SetUp() override {
        app::RegisterAllTypes();
        e.LoadScene([] {
            // The mesh starts tilted and 0.1 above the plug, so a test expecting no rotation or a
            // zero offset cannot pass on the starting pose. The effect does not play by itself, so
            // seeing it play later proves that the plug started it.
            io::LoadSceneText(R"({"objects": [
              {"id": "plug", "name": "Plug", "components": [
                {"type": "Plug", "_meshRenderer": "@mesh/MeshRenderer", "_particleSystem": "@plug/ParticleEffect"},
                {"type": "ParticleEffect", "_playOnAwake": false}]},
              {"id": "mesh", "name": "Mesh", "parent": "plug", "position": [0, 0.1, 0], "rotation": [10, 20, 30],
               "components": [{"type": "MeshRenderer", "_mesh": "plug"}]},
              {"id": "target", "name": "Target", "position": [0, 0, 5]}]})",
                              "plug.json", test::SourceDir() + "/assets");
        });
        plug = FindObjectOfType<Plug>();
        ASSERT_NE(plug, nullptr);
        mesh = &plug->MeshRenderer()->GetTransform();
        // The target has no parent and is therefore found among the scene's roots.
        for (const auto& root : e->ActiveScene().Roots())
            if (root->Name() == "Target") target = &root->GetTransform();
        ASSERT_NE(target, nullptr);
        e.Frames(1);  // frame time is one frame from here on
    }
    Vector3 Position() const { return plug->GetTransform().Position(); }

    test::TestEngine e;
    Plug* plug = nullptr;
    Transform* mesh = nullptr;
    Transform* target = nullptr;
    int arrivals = 0;
};

// Compares by angle with a small tolerance, since rotations that went through several products are
// rarely equal bit for bit.
bool IsIdentity(const Quaternion& q) { return engine::AngleBetween(q, engine::IdentityRotation()) < 1e-3f; }

TEST_F(PlugTest, FlightWithinReachCallsBackInsideTheCall) {
    // The target is exactly at the stopping distance of 0.5, so the plug has already arrived: it
    // does not move, and the callback runs before FlyTo returns.
    target->SetPosition({0.0f, 0.0f, 0.5f});
    plug->FlyTo(target, [this] { ++arrivals; }, false);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(Position(), Vector3(0.0f));
    EXPECT_TRUE(IsIdentity(mesh->Rotation()));
    e.Frames(3);
    EXPECT_EQ(arrivals, 1);
}

TEST_F(PlugTest, TeleportJumpsInTheFirstStepAndCallsBackInTheNext) {
    plug->FlyTo(target, [this] { ++arrivals; }, true);
    EXPECT_EQ(Position(), Vector3(0.0f, 0.0f, 5.0f));
    EXPECT_EQ(arrivals, 0);
    // The jump and the arrival are separate steps, so a caller has a frame in which the plug is at
    // the target but nothing has been called yet.
    e.Frames(1);
    EXPECT_EQ(arrivals, 1);
    EXPECT_TRUE(IsIdentity(mesh->Rotation()));
}

TEST_F(PlugTest, FlightMovesTenUnitsPerSecondAndStopsHalfAUnitShort) {
    plug->FlyTo(target, [this] { ++arrivals; }, false);
    EXPECT_NEAR(Position().z, 10.0f * kFrame, 1e-4f);  // first step inside the call
    // The mesh looks at the target, then tips by -90 degrees about its own X axis: forward turns up and
    // its up axis turns away from the target.
    EXPECT_NEAR(glm::dot(mesh->Forward(), Vector3(0, 1, 0)), 1.0f, 1e-3f);
    EXPECT_NEAR(glm::dot(mesh->Up(), Vector3(0, 0, -1)), 1.0f, 1e-3f);
    // With the step inside the call this makes 26 steps, 26 * 10 / 60 = 4.33 units, still short of
    // 4.5.
    e.Frames(25);
    EXPECT_EQ(arrivals, 0);
    e.Frames(5);  // 4.5 units take 27 steps
    EXPECT_EQ(arrivals, 1);
    EXPECT_GE(Position().z, 4.5f - 1e-4f);
    // One extra step is allowed, because rounding may leave the 27th just short of the stopping
    // distance.
    EXPECT_LT(Position().z, 4.5f + 10.0f * kFrame);
}

TEST_F(PlugTest, FlightAfterAFastTargetNeverEnds) {
    plug->FlyTo(target, [this] { ++arrivals; }, false);
    for (int i = 0; i < 120; ++i) {
        // The target moves at 20 units per second against the plug's 10, so the gap widens each
        // frame. After two seconds the flight is still running: it has not given up on time.
        target->Translate({0.0f, 0.0f, 20.0f * kFrame});
        e.Frames(1);
    }
    EXPECT_EQ(arrivals, 0);
}

TEST_F(PlugTest, DisabledPlugEndsItsFlightWithTheCallbackAtTheNextStep) {
    plug->FlyTo(target, [this] { ++arrivals; }, false);
    // Disabling does not end the flight by itself; the next step sees it, stays in place and calls
    // back. A callback therefore does not prove that the plug reached its target.
    plug->SetEnabled(false);
    const Vector3 stopped = Position();
    e.Frames(1);
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(Position(), stopped);
}

TEST_F(PlugTest, NewFlightReplacesTheRunningOne) {
    int first = 0;
    plug->FlyTo(target, [&first] { ++first; }, false);
    // The first flight has moved the plug to about 0.17, so a target at 0.3 is within reach and
    // the second flight ends inside its own call. The 60 frames after it would let the first
    // callback show up if that flight were still running.
    target->SetPosition({0.0f, 0.0f, 0.3f});
    plug->FlyTo(target, [this] { ++arrivals; }, false);
    e.Frames(60);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(arrivals, 1);
}

TEST_F(PlugTest, RaiseRestsJustBelowItsHeight) {
    plug->Raise();
    // 30 frames are well past the 0.2 s glide, so this is the resting height. It may fall short of
    // 0.5 by at most one glide step, 0.5 / 12 = 0.042.
    e.Frames(30);
    const float y = plug->GetTransform().LocalPosition().y;
    EXPECT_LE(y, 0.5f);
    EXPECT_GT(y, 0.5f - 0.5f * kFrame / 0.2f - 1e-4f);
}

TEST_F(PlugTest, SetAfterRaiseGlidesFromTheHalfRaisedPoint) {
    plug->Raise();
    e.Frames(6);  // 0.1 s
    const float halfway = plug->GetTransform().LocalPosition().y;
    EXPECT_NEAR(halfway, 0.25f, 1e-4f);  // six of twelve glide steps
    plug->Set();
    EXPECT_EQ(plug->GetTransform().LocalPosition().y, halfway);  // the set glide starts where the raise stood
    e.Frames(30);
    const float y = plug->GetTransform().LocalPosition().y;
    EXPECT_GE(y, 0.0f);
    // Within one step of the new glide from zero: 0.25 / 12 = 0.021.
    EXPECT_LT(y, halfway * kFrame / 0.2f + 1e-4f);  // the raise no longer pushes it up
}

TEST_F(PlugTest, HandAndSocketPoses) {
    plug->SetHandRotation();
    EXPECT_TRUE(IsIdentity(mesh->LocalRotation()));
    EXPECT_LT(engine::AngleBetween(plug->GetTransform().LocalRotation(), engine::Euler(0, 180, 0)), 1e-3f);
    EXPECT_EQ(plug->GetTransform().LocalScale(), Vector3(1.5f));
    EXPECT_EQ(mesh->LocalPosition(), Vector3(0.0f));

    auto* effect = plug->GetComponent<ParticleEffect>();
    // Called on a plug still in its hand pose, so the scale of 1.5 and the half turn's companion
    // settings must be replaced, not merely left at their defaults.
    plug->SetSocketRotatation();
    EXPECT_LT(engine::AngleBetween(mesh->LocalRotation(), engine::Euler(0, 90, 0)), 1e-3f);
    EXPECT_EQ(plug->GetTransform().LocalScale(), Vector3(1.0f));
    EXPECT_EQ(mesh->LocalPosition(), Vector3(0.0f, 0.2f, 0.0f));
    EXPECT_TRUE(effect->IsPlaying());
}

TEST_F(PlugTest, DestructionDetachesAndHidesTheMeshOnce) {
    plug->GetTransform().SetPosition({1.0f, 2.0f, 3.0f});
    // Taken in world space before the call, because detaching must leave the mesh where it is seen
    // although its parent changes.
    const Vector3 meshAt = mesh->Position();
    plug->DESTRUCTION();
    EXPECT_EQ(mesh->Parent(), nullptr);
    EXPECT_NEAR(glm::distance(mesh->Position(), meshAt), 0.0f, 1e-5f);
    EXPECT_FALSE(plug->MeshRenderer()->IsEnabled());
    EXPECT_EQ(Position(), Vector3(1.0f, 2.0f, 3.0f));
    // A second call must cope with a mesh that is already detached and hidden.
    plug->DESTRUCTION();
    EXPECT_EQ(mesh->Parent(), nullptr);
    EXPECT_FALSE(plug->MeshRenderer()->IsEnabled());
}

}  // namespace
}  // namespace tf
