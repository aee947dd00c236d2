/*
 * Runs the player's figure in small scenes built from the shipped templates and checks how it
 * moves, kicks, falls and is followed by the camera. A test loads scene text, sets an input state
 * that holds until the next one, advances the engine by frames or seconds, and compares positions,
 * animation states and effects. Movement passes from joystick and camera through PlayerMover to
 * the body and the animator. A kick or a fall shows in whether the mover is enabled, which several
 * tests use as their signal.
 */
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "carrying/rope_handler.h"
#include "feedback/sound_handler.h"
#include "platform/audio/source.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/particle_effect.h"
#include "platform/services/prefs.h"
#include "platform/ui/input.h"
#include "player/player.h"
#include "player/player_animator.h"
#include "player/player_follower.h"
#include "player/player_mover.h"
#include "player_scene.h"
#include "ropes/plug.h"
#include "ropes/rope.h"

namespace tf {
namespace {

using test::Child;
using test::LoadObjects;
using test::TestEngine;

// One over the square root of two: the sine and cosine of 45 degrees, and each part of a unit
// diagonal.
constexpr float kHalf = 0.70710678f;

// The tolerance applies to each axis on its own, not to the distance. `what` names the table row
// in a failure.
void ExpectNear(Vector3 actual, Vector3 expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// The order of the two steps shows as soon as the camera is tilted. Looking down 45 degrees, the
// push is (0, -0.707, 0.707), already of length 1; dropping the height leaves 0.707. Dropping it
// first and normalising afterwards would give 1.
TEST(PlayerMover, CameraRelativeDirectionIsNormalisedBeforeTheHeightIsDropped) {
    struct Case {
        const char* name;
        Vector3 forward, right;
        float vertical, horizontal;
        Vector3 expected;
    };
    const Vector3 level{0, 0, 1}, x{1, 0, 0};
    const Vector3 down45{0, -kHalf, kHalf}, straightDown{0, -1, 0};
    // The push is forward times vertical plus right times horizontal. For the diagonal that is
    // (0.3, 0, 0.3), of length 0.424, and divided by it 0.707 on each axis. A push too short to
    // normalise gives zero: 0.000005 falls under that limit, 0.00002 does not.
    const Case cases[] = {
        {"full push forward", level, x, 1, 0, {0, 0, 1}},
        {"slight push forward", level, x, 0.05f, 0, {0, 0, 1}},
        {"diagonal", level, x, 0.3f, 0.3f, {kHalf, 0, kHalf}},
        {"pull back left", level, x, -1, -1, {-kHalf, 0, -kHalf}},
        {"camera turned right", {1, 0, 0}, {0, 0, -1}, 1, 0, {1, 0, 0}},
        {"camera looking down 45 degrees", down45, x, 1, 0, {0, 0, kHalf}},
        {"camera looking down 45, pushed sideways", down45, x, 0, 1, {1, 0, 0}},
        {"camera looking straight down", straightDown, x, 1, 0, {0, 0, 0}},
        {"at rest", level, x, 0, 0, {0, 0, 0}},
        {"push below the minimum length", level, x, 0.000005f, 0, {0, 0, 0}},
        {"push just above the minimum length", level, x, 0.00002f, 0, {0, 0, 1}},
    };
    for (const Case& c : cases)
        ExpectNear(PlayerMover::CameraRelativeDirection(c.forward, c.right, c.vertical, c.horizontal),
                   c.expected, 1e-5f, c.name);
}

// A figure on a kinematic body (no gravity), steered by the level's joystick, seen by a main camera.
std::string SteeredScene(Vector3 cameraEuler) {
    // Returns list members without the surrounding brackets, so callers can append further objects
    // after a comma. Doubled braces are literal ones for fmt; the three single pairs take the
    // camera's angles. With a kinematic body and no gravity, any change of position comes from the
    // mover.
    return fmt::format(R"(
        {{"id": "cam", "rotation": [{}, {}, {}], "components": [{{"type": "Camera"}}]}},
        {{"id": "joy", "components": [{{"type": "FloatingJoystick"}}]}},
        {{"id": "p", "template": "Player", "position": [1, 0, 2],
          "overrides": {{"PlayerMover": {{"_joystick": "@joy/FloatingJoystick", "_speed": 5}},
                         "Rigidbody": {{"_isKinematic": true, "_useGravity": false}}}}}})",
                       cameraEuler.x, cameraEuler.y, cameraEuler.z);
}

// Sets the axes directly, so no drag has to be acted out. The state goes to the running engine and
// holds until the next call; a TestEngine must exist before it.
void Steer(bool pointerHeld, Vector2 axes, bool keys = false) {
    engine::InputState s;
    s.pointerHeld = pointerHeld;
    s.joystick = axes;
    s.steeringKeys = keys;
    Engine::Require().Get<engine::InputSystem>().SetState(s);
}

TEST(PlayerMover, RunsAtFullSpeedInTheCameraRelativeDirectionOrStandsIdle) {
    struct Case {
        const char* name;
        Vector3 cameraEuler;
        bool pointer;
        Vector2 axes;       // horizontal, vertical
        Vector3 direction;  // zero: stands
        bool keys = false;  // a steering key held
    };
    // The mover brings the flattened direction back to full length, so a camera at 45 degrees does
    // not slow the figure. If what is left is under the threshold of 0.01, it stands: at 89.5
    // degrees the level part is cos(89.5) = 0.0087. Axes count while the pointer or a steering key
    // is held.
    const Case cases[] = {
        {"pushed forward", {0, 0, 0}, true, {0, 1}, {0, 0, 1}},
        {"pushed slightly", {0, 0, 0}, true, {0, 0.05f}, {0, 0, 1}},
        {"pushed slightly sideways", {0, 0, 0}, true, {-0.1f, 0}, {-1, 0, 0}},
        {"camera turned right", {0, 90, 0}, true, {0, 1}, {1, 0, 0}},
        {"camera looking down at 45 degrees", {45, 0, 0}, true, {0, 1}, {0, 0, 1}},
        {"camera looking straight down", {90, 0, 0}, true, {0, 1}, {0, 0, 0}},
        {"camera almost straight down: below the threshold", {89.5f, 0, 0}, true, {0, 1}, {0, 0, 0}},
        {"joystick at rest", {0, 0, 0}, true, {0, 0}, {0, 0, 0}},
        {"pointer not held", {0, 0, 0}, false, {0, 1}, {0, 0, 0}},
        {"keys alone", {36.87f, 0, 0}, false, {0, 1}, {0, 0, 1}, true},
        {"keys alone, diagonally", {0, 0, 0}, false, {kHalf, -kHalf}, {kHalf, 0, -kHalf}, true},
        {"keys and the pointer", {0, 0, 0}, true, {-1, 0}, {-1, 0, 0}, true},
        {"keys held, none pressed in a direction", {0, 0, 0}, false, {0, 0}, {0, 0, 0}, true},
    };
    constexpr int kSteps = 10;
    constexpr float kStep = 0.02f;
    for (const Case& c : cases) {
        // A new engine per case, so place, facing and animation start afresh and no input carries
        // over.
        TestEngine e;
        LoadObjects(e, SteeredScene(c.cameraEuler));
        auto* player = FindObjectOfType<Player>();
        const Vector3 start = player->GetTransform().Position();
        Steer(c.pointer, c.axes, c.keys);
        for (int i = 0; i < kSteps; ++i) e->Frame(kStep);  // one physics step each

        const bool runs = c.direction != Vector3{0.0f};
        // Speed 5 over 10 steps of 0.02 s makes one unit of distance, whatever the strength of the
        // push.
        ExpectNear(player->GetTransform().Position() - start, c.direction * (5.0f * kStep * kSteps), 1e-4f,
                   c.name);
        EXPECT_EQ(player->Animator()->CurrentState(), runs ? "Running" : "Idle") << c.name;
        // Facing is compared just for running cases; a standing figure has no direction to compare
        // it with.
        if (runs) ExpectNear(player->GetTransform().Forward(), c.direction, 1e-5f, c.name);
    }
}

TEST(PlayerMover, SwitchedOffItNeitherMovesNorAnimates) {
    TestEngine e;
    LoadObjects(e, SteeredScene({0, 0, 0}));
    auto* player = FindObjectOfType<Player>();
    Steer(true, {0, 1});
    e->Frame(0.02);
    ASSERT_EQ(player->Animator()->CurrentState(), "Running");
    // The input then goes to rest, which would turn the animation to Idle if the mover still
    // handled it. Staying at Running shows that it does not.
    player->Mover()->Disable();
    const Vector3 at = player->GetTransform().Position();
    Steer(false, {0, 0});
    for (int i = 0; i < 5; ++i) e->Frame(0.02);
    EXPECT_EQ(player->GetTransform().Position(), at);
    EXPECT_EQ(player->Animator()->CurrentState(), "Running");  // the last state stays
    player->Mover()->Enable();
    e->Frame(0.02);
    EXPECT_EQ(player->Animator()->CurrentState(), "Idle");
}

// The checks lie 0.05 s either side of the two moments that matter. After 0.45 s there is no tear
// yet and after 0.55 s there is one; after 0.95 s the figure is still held and after 1.05 s it is
// free.
TEST(Player, KickHoldsTheFigureForOneSecondWithTheTearHalfway) {
    TestEngine e;
    LoadObjects(e, SteeredScene({0, 0, 0}) + R"(, {"id": "sound", "template": "SoundHandler"})");
    auto* player = FindObjectOfType<Player>();
    auto* tear = Child(*player, "Effects/TearEffect")->GetComponent<engine::ParticleEffect>();
    ASSERT_NE(SoundHandler::Instance(), nullptr);
    auto* breakSound = Child(*SoundHandler::Instance(), "Break")->GetComponent<engine::AudioSource>();
    // The push lasts through the whole test. Standing still is therefore the kick's doing, and the
    // figure runs on afterwards without new input.
    Steer(true, {0, 1});

    player->TearRope();
    // Looked at before any frame has run: TearRope stops the mover and starts the animation within
    // the call.
    EXPECT_FALSE(player->Mover()->IsEnabled());
    EXPECT_EQ(player->Animator()->CurrentState(), "Kick");
    const Vector3 at = player->GetTransform().Position();
    e.Seconds(0.45);
    EXPECT_EQ(tear->PlayCount(), 0);
    EXPECT_FALSE(breakSound->IsPlaying());
    e.Seconds(0.1);
    EXPECT_EQ(tear->PlayCount(), 1);
    EXPECT_TRUE(breakSound->IsPlaying());
    e.Seconds(0.4);
    EXPECT_FALSE(player->Mover()->IsEnabled());
    EXPECT_EQ(player->GetTransform().Position(), at);
    EXPECT_EQ(player->Animator()->CurrentState(), "Kick");
    e.Seconds(0.1);
    EXPECT_TRUE(player->Mover()->IsEnabled());
    // Being enabled again is not enough to change the animation; the mover needs frames of its own
    // to set Running and to move.
    e.Seconds(0.1);
    EXPECT_EQ(player->Animator()->CurrentState(), "Running");
    EXPECT_GT(player->GetTransform().Position().z, at.z);
}

// The test calls the rope handler and not the player, so the kick can come about just through the
// player listening to its handler.
TEST(Player, KicksWhileEnabledWhenItsCarrierBeginsToBreakAnEnemyRope) {
    TestEngine e;
    LoadObjects(e, SteeredScene({0, 0, 0}) +
                       R"(, {"id": "r1", "template": "Rope"}, {"id": "r2", "template": "Rope"})");
    auto* player = FindObjectOfType<Player>();
    const auto ropes = FindObjectsOfType<Rope>();
    ASSERT_EQ(ropes.size(), 2u);
    player->RopeHandler()->BreakeEnemyRope(ropes[0], nullptr);
    EXPECT_FALSE(player->Mover()->IsEnabled());
    EXPECT_EQ(player->Animator()->CurrentState(), "Kick");
    e.Seconds(1.1);
    ASSERT_TRUE(player->Mover()->IsEnabled());

    player->SetEnabled(false);  // unsubscribed
    // Uses the second rope, because the breaking of the first has already begun.
    player->RopeHandler()->BreakeEnemyRope(ropes[1], nullptr);
    EXPECT_TRUE(player->Mover()->IsEnabled());
}

// The first kick starts at 0 s and the second at 0.5 s. The figure is held at 0.95 s and free at
// 1.05 s, so the end of the first kick frees it although the second would last until 1.5 s. At
// 1.55 s the second has ended too and has changed nothing.
TEST(Player, OverlappingKicksFreeTheFigureOneSecondAfterTheFirst) {
    TestEngine e;
    LoadObjects(e, SteeredScene({0, 0, 0}));
    auto* player = FindObjectOfType<Player>();
    player->TearRope();
    e.Seconds(0.5);
    player->TearRope();
    e.Seconds(0.45);
    EXPECT_FALSE(player->Mover()->IsEnabled());
    e.Seconds(0.1);
    EXPECT_TRUE(player->Mover()->IsEnabled());  // the second kick is still running
    e.Seconds(0.5);
    EXPECT_TRUE(player->Mover()->IsEnabled());
}

TEST(Player, FallOutOfTheLevelBringsTheFigureBackToItsStartWithTheRopeInHand) {
    TestEngine e;
    // A dynamic body with gravity and no floor: it falls.
    LoadObjects(e, R"({"id": "p", "template": "Player", "position": [3, 0.5, -2]},
                      {"id": "r", "template": "Rope", "position": [3, 0.5, -4]})");
    auto* player = FindObjectOfType<Player>();
    auto* rope = FindObjectOfType<Rope>();
    auto* body = player->GetComponent<engine::Rigidbody>();
    auto* trail = Child(*player, "Effects/TrailEffect")->GetComponent<engine::ParticleEffect>();
    rope->SimulatedRope()->SetTearingEnabled(false);  // the fall must not take the rope away by itself
    player->RopeHandler()->TakeRope(rope);
    ASSERT_TRUE(player->RopeHandler()->HasRope());
    // Switched off on purpose: the recovery switches the mover on again, and the loop below waits
    // for exactly that.
    player->Mover()->Disable();
    player->Animator()->StartFalling();
    ASSERT_EQ(player->InitialPos(), Vector3(3, 0.5f, -2));

    float lowest = 0.0f;
    int frames = 0;
    // The limit of 600 frames, 10 s at 60 frames per second, turns a recovery that does not come
    // into a failure instead of an endless loop.
    while (frames < 600 && !player->Mover()->IsEnabled()) {
        e.Frames(1);
        ++frames;
        // Taken after each frame, so a figure left below -10 at the end of even one frame would
        // show up here.
        lowest = std::min(lowest, player->GetTransform().Position().y);
    }
    ASSERT_TRUE(player->Mover()->IsEnabled()) << "never fell out";
    EXPECT_GE(lowest, -10.0f);  // put back in the same frame as it crossed
    EXPECT_GT(frames, 60);      // it took a real fall of about 1.5 s
    EXPECT_EQ(player->GetTransform().Position(), Vector3(3, 0.5f, -2));
    EXPECT_TRUE(trail->IsPlaying());
    // Nothing but the place is reset.
    EXPECT_TRUE(player->RopeHandler()->HasRope());
    EXPECT_EQ(player->RopeHandler()->CurrentRope(), rope);
    EXPECT_TRUE(rope->Plug()->GetTransform().IsChildOf(*player->RopeHandler()->RopePoint()));
    EXPECT_EQ(player->Animator()->CurrentState(), "Falling");
    // The speed survives the recovery. Falling 10.5 units from rest in about 1.5 s means 7 units
    // per second on average and about 14 at the end, well past the 10 asked for.
    EXPECT_LT(body->Velocity().y, -10.0f);
}

// The limit itself still counts as inside the level: -10 stays and -10.001 is brought back. One
// frame is enough for the recovery, however deep the figure is.
TEST(Player, OnlyAHeightStrictlyBelowMinusTenCountsAsFallenOut) {
    const std::pair<float, bool> cases[] = {
        {-9.5f, false}, {-10.0f, false}, {-10.001f, true}, {-500.0f, true}};
    for (const auto& [height, recovered] : cases) {
        TestEngine e;
        LoadObjects(e, R"({"id": "p", "template": "Player", "position": [1, 2, 3],
                           "overrides": {"Rigidbody": {"_isKinematic": true, "_useGravity": false}}})");
        auto* player = FindObjectOfType<Player>();
        // The body is kinematic and has no gravity, so the height set here is exactly the one the
        // player's check sees.
        player->GetTransform().SetPosition({1, height, 3});
        e.Frames(1);
        EXPECT_EQ(player->GetTransform().Position(), recovered ? Vector3(1, 2, 3) : Vector3(1, height, 3))
            << height;
    }
}

// The name is stored when a level with a player starts, so loading a scene without one leaves the
// last level's name in place.
TEST(Player, EachLevelStoresItsSceneNameForTheSplashScreen) {
    TestEngine e;
    LoadObjects(e, R"({"id": "p", "template": "Player"})", "Level 7");
    EXPECT_EQ(engine::Prefs::GetString("splash"), "Level 7");
    LoadObjects(e, R"({"id": "x"})", "Menu");
    EXPECT_EQ(engine::Prefs::GetString("splash"), "Level 7");  // no player there
    LoadObjects(e, R"({"id": "p", "template": "Player"})", "Level 8");
    EXPECT_EQ(engine::Prefs::GetString("splash"), "Level 8");
}

TEST(PlayerFollower, StaysSixUpAndEightBackOfThePlayerWithItsOwnRotation) {
    TestEngine e;
    LoadObjects(e, R"(
        {"id": "p", "template": "Player", "position": [10, 0, 5],
         "overrides": {"Rigidbody": {"_isKinematic": true, "_useGravity": false}}},
        {"id": "rig", "template": "PlayerFollower", "rotation": [0, 30, 0],
         "overrides": {"PlayerFollower": {"_player": "@p/Player"}}})");
    auto* follower = FindObjectOfType<PlayerFollower>();
    auto* player = FindObjectOfType<Player>();
    e.Frames(1);
    // The offset is added to the player's position: (10, 0 + 6, 5 - 8) = (10, 6, -3). It follows
    // the world's axes although the rig is turned by 30 degrees; turned with the rig it would be
    // about (-4, 6, -6.93).
    ExpectNear(follower->GetTransform().Position(), {10, 6, -3}, 1e-5f, "first frame");
    player->GetTransform().SetPosition({-2, 1, 0});
    e.Frames(1);
    ExpectNear(follower->GetTransform().Position(), {-2, 7, -8}, 1e-5f, "after a move");
    EXPECT_LT(engine::AngleBetween(follower->GetTransform().Rotation(), engine::Euler(0, 30, 0)), 1e-3f);
    // The rig's main camera looks down at 50 degrees from the view above and behind the rig, turned
    // with the rig.
    const engine::Camera* main = engine::Camera::Main();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->GetTransform().IsChildOf(follower->GetTransform()));
    // Unlike the rig's own offset, the camera's is turned with the rig: (0, 10, -1) turned by 30
    // degrees is about (-0.5, 10, -0.87), which puts the camera near (-2.5, 17, -8.87).
    ExpectNear(main->GetTransform().Position(), Vector3(-2, 7, -8) + engine::Euler(0, 30, 0) * Vector3(0, 10, -1),
               1e-4f, "main camera");
    // Looking down by 50 degrees splits the view into about 0.77 downwards and 0.64 ahead, before
    // the rig's turn is applied.
    const float pitch = glm::radians(50.0f);
    ExpectNear(main->Forward(), engine::Euler(0, 30, 0) * Vector3(0, -std::sin(pitch), std::cos(pitch)), 1e-4f,
               "main camera's view");
}

TEST(Player, TemplateWiresTheFiguresParts) {
    TestEngine e;
    LoadObjects(e, R"({"id": "p", "template": "Player"})");
    auto* player = FindObjectOfType<Player>();
    ASSERT_NE(player, nullptr);
    // Comparing with GetComponent shows that each accessor gives the part on the player's own
    // object, and not one from somewhere else in the scene.
    EXPECT_EQ(player->RopeHandler(), player->GetComponent<RopeHandler>());
    EXPECT_EQ(player->Mover(), player->GetComponent<PlayerMover>());
    EXPECT_EQ(player->Animator(), player->GetComponent<PlayerAnimator>());
    EXPECT_NE(player->EffectsHandler(), nullptr);
    EXPECT_NE(player->CameraHandler(), nullptr);
    // The movement tests rely on this value: the camera at 89.5 degrees leaves 0.0087, just under
    // it.
    EXPECT_EQ(player->Mover()->Threshold(), 0.01f);
    EXPECT_EQ(PlayerMover::LeftMouseButton, 0);
    // With a dynamic body, contacts could otherwise tip the figure over or turn it away from the
    // direction the mover gives it.
    EXPECT_TRUE(player->GetComponent<engine::Rigidbody>()->FreezesRotation());
}

}  // namespace
}  // namespace tf
