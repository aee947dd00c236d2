/*
 * Drives the player's animator, effects handler and finish camera, then the two scene camera
 * components, through their public calls and checks what the engine components under them show.
 * Each test builds its own TestEngine and loads a Player template or a small inline scene, so
 * tests share no state. Time moves through the engine's Seconds and Frames, which makes delays and
 * blends exact enough to sample just before and just after they end.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/motion/animator.h"
#include "platform/render/camera.h"
#include "platform/render/particle_effect.h"
#include "player/player.h"
#include "player/player_animator.h"
#include "player/player_cameras.h"
#include "player/player_effects_handler.h"
#include "player_scene.h"

namespace tf {
namespace {

using engine::ParticleEffect;
using test::Child;
using test::LoadObjects;
using test::TestEngine;

constexpr const char* kPlayer = R"({"id": "p", "template": "Player"})";

// Finds the effect by its path under the player, so "TearEffect" becomes "Effects/TearEffect". The
// name must exist and carry a ParticleEffect, because a reference is returned; the expectation
// prints the name that was asked for but does not leave the function.
ParticleEffect& Effect(const Player& p, std::string_view name) {
    engine::SceneObject* o = Child(p, std::string("Effects/") + std::string(name));
    EXPECT_NE(o, nullptr) << name;
    return *o->GetComponent<ParticleEffect>();
}

TEST(PlayerAnimator, EachRequestPlaysItsStateByName) {
    // Member function pointers pair each request with the state it should reach. One player runs
    // through the whole table, so neighbouring rows must name different states: a request for the
    // state already recorded plays nothing and would prove nothing.
    const std::pair<void (PlayerAnimator::*)(), std::string_view> cases[] = {
        {&PlayerAnimator::StartIdling, "Idle"},
        {&PlayerAnimator::StartRunning, "Running"},
        {&PlayerAnimator::StartRunWithRope, "RunWithRope"},
        {&PlayerAnimator::StartKick, "Kick"},
        {&PlayerAnimator::StartJumpingDown, "JumpDown"},
        {&PlayerAnimator::StartFalling, "Falling"},
        {&PlayerAnimator::StartDancing, "Dancing"},
        {&PlayerAnimator::StartShock, "Shock"},
    };
    TestEngine e;
    LoadObjects(e, kPlayer);
    auto* player = FindObjectOfType<Player>();
    auto* controller = player->GetComponent<engine::Animator>();
    for (const auto& [start, state] : cases) {
        (player->Animator()->*start)();
        // Both sides are compared: the controller has really entered the state, and the animator's
        // own record, which decides whether a later request plays, agrees with it.
        EXPECT_EQ(controller->CurrentState(), state);
        EXPECT_EQ(player->Animator()->CurrentState(), state);
    }
}

TEST(PlayerAnimator, PlaysAStateOnlyWhenItDiffersFromTheLastOne) {
    TestEngine e;
    LoadObjects(e, kPlayer);
    auto* player = FindObjectOfType<Player>();
    PlayerAnimator& anim = *player->Animator();
    auto* controller = player->GetComponent<engine::Animator>();
    ASSERT_EQ(controller->CurrentState(), "Idle");  // the controller's default
    EXPECT_EQ(anim.CurrentState(), "");
    // The count is taken as a baseline because the controller already shows its default state.
    // From here the test expects +1 for the first idle, +1 for running with its repeat ignored,
    // then +2 for idle and running again, 4 in total.
    const int entries = controller->StateEntries();

    anim.StartIdling();  // nothing recorded yet: plays although the controller already shows Idle
    EXPECT_EQ(controller->StateEntries(), entries + 1);
    anim.StartRunning();
    anim.StartRunning();
    EXPECT_EQ(controller->StateEntries(), entries + 2);
    // Going away and coming back plays both states again: just the last state is remembered, not
    // every state played so far.
    anim.StartIdling();
    anim.StartRunning();
    EXPECT_EQ(controller->StateEntries(), entries + 4);
    EXPECT_EQ(controller->CurrentState(), "Running");
}

TEST(PlayerEffectsHandler, WinTrailAndTearEffectsPlayAndTheTrailStops) {
    TestEngine e;
    LoadObjects(e, kPlayer);
    auto* player = FindObjectOfType<Player>();
    PlayerEffectsHandler& fx = *player->EffectsHandler();
    fx.EnableWinEffects();
    EXPECT_TRUE(Effect(*player, "WinEffect1").IsPlaying());
    EXPECT_TRUE(Effect(*player, "WinEffect2").IsPlaying());
    // The shock belongs to losing, so winning must leave it off.
    EXPECT_FALSE(Effect(*player, "ShockEffect").IsPlaying());
    fx.EnableTearEffect();
    EXPECT_TRUE(Effect(*player, "TearEffect").IsPlaying());
    fx.StartTrail();
    EXPECT_TRUE(Effect(*player, "TrailEffect").IsPlaying());
    fx.StopTrail();
    EXPECT_FALSE(Effect(*player, "TrailEffect").IsPlaying());
}

// Each call starts its own timers and a later call does not cancel the earlier ones. The first
// call stops the shock about 1.5 s in, although the second restarted it at 0.5 s. Smoke plays
// about 3 s after each call, hence once by 3.05 and twice by 3.55.
TEST(PlayerEffectsHandler, LoseEffectsTwiceHalfASecondApartFollowTheFirstCallsTimers) {
    TestEngine e;
    LoadObjects(e, kPlayer);
    auto* player = FindObjectOfType<Player>();
    ParticleEffect& shock = Effect(*player, "ShockEffect");
    ParticleEffect& smoke = Effect(*player, "SmokeEffect");
    ASSERT_TRUE(shock.Looping());  // it would not stop by itself

    player->EffectsHandler()->EnableLoseEffects();
    EXPECT_TRUE(shock.IsPlaying());
    e.Seconds(0.5);
    player->EffectsHandler()->EnableLoseEffects();  // restarts the shock
    EXPECT_EQ(shock.PlayCount(), 2);

    // Each step: run until this time (from the first call), then what the effects show.
    struct Step {
        double until;
        bool shockPlaying;
        int smokePlays;
    };
    // Samples lie 0.05 s on either side of an expected change, so a frame's rounding cannot flip a
    // result. The row at 2.05 covers the moment when the second call's own stop falls due and
    // finds the shock already off.
    const Step steps[] = {{1.45, true, 0},  {1.55, false, 0}, {2.05, false, 0}, {2.95, false, 0},
                          {3.05, false, 1}, {3.55, false, 2}, {6.0, false, 2}};
    // Half a second has already run, and the steps hold absolute times, so the first one advances
    // 1.45 - 0.5 = 0.95 s.
    double now = 0.5;
    for (const Step& s : steps) {
        e.Seconds(s.until - now);
        now = s.until;
        EXPECT_EQ(shock.IsPlaying(), s.shockPlaying) << "at " << s.until;
        EXPECT_EQ(smoke.PlayCount(), s.smokePlays) << "at " << s.until;
    }
    EXPECT_TRUE(smoke.IsPlaying());  // never stopped here
}

TEST(PlayerCameraHandler, FinishCameraTakesPriorityTen) {
    TestEngine e;
    LoadObjects(e, kPlayer);
    auto* player = FindObjectOfType<Player>();
    auto* end = Child(*player, "EndCamera")->GetComponent<engine::VirtualCamera>();
    // Checked first, so that the 10 below can come from the activation alone and not from the
    // template.
    EXPECT_EQ(end->Priority(), 0);
    player->CameraHandler()->ActivateFinishCamera();
    EXPECT_EQ(end->Priority(), 10);
}

TEST(CameraSwitcher, TopViewGivesWayAndTakesOverWithItsBlendTimes) {
    TestEngine e;
    LoadObjects(e, R"(
        {"id": "top", "name": "Top", "position": [0, 30, 0], "rotation": [90, 0, 0],
         "components": [{"type": "VirtualCamera", "_priority": 10}]},
        {"id": "near", "name": "Near", "position": [0, 6, -8],
         "components": [{"type": "VirtualCamera", "_priority": 5}]},
        {"id": "main", "name": "Main", "components": [{"type": "Camera"}, {"type": "CameraBrain", "_defaultBlendTime": 1}]},
        {"id": "switch", "components": [{"type": "CameraSwitcher", "_playerCamera": "@near/VirtualCamera",
          "_topViewCamera": "@top/VirtualCamera", "_brain": "@main/CameraBrain"}]})");
    auto* switcher = FindObjectOfType<CameraSwitcher>();
    auto* brain = FindObjectOfType<engine::CameraBrain>();
    // Looks a camera up by object name on every call and gives null when none matches. The cast is
    // needed because both returns of the lambda must deduce the same pointer type, which a bare
    // nullptr would not.
    auto cam = [&](const char* name) {
        for (auto* c : FindObjectsOfType<engine::VirtualCamera>())
            if (c->GetObject().Name() == name) return c;
        return static_cast<engine::VirtualCamera*>(nullptr);
    };
    // The brain chooses its camera while a frame runs, so a frame must pass before its choice can
    // be read. Top wins here with 10 against 5.
    e.Frames(1);
    ASSERT_EQ(brain->ActiveVirtualCamera(), cam("Top"));

    // The top view drops to -1, below Near's 5, so Near wins without its own priority being
    // touched. The blend time replaces the scene's 1 s before the next frame, when the brain
    // notices the change and starts blending.
    switcher->Change();
    EXPECT_EQ(cam("Top")->Priority(), -1);
    EXPECT_EQ(brain->DefaultBlendTime(), 2.0f);
    e.Frames(1);
    EXPECT_EQ(brain->ActiveVirtualCamera(), cam("Near"));
    EXPECT_TRUE(brain->IsBlending());
    e.Seconds(2.1);
    EXPECT_FALSE(brain->IsBlending());

    switcher->ChangeBack();
    EXPECT_EQ(cam("Top")->Priority(), 10);
    EXPECT_EQ(brain->DefaultBlendTime(), 3.0f);
    e.Frames(1);
    EXPECT_EQ(brain->ActiveVirtualCamera(), cam("Top"));
    // One frame plus 2.9 s is still short of the 3 s blend, and the next 0.2 s carries it past the
    // end.
    e.Seconds(2.9);
    EXPECT_TRUE(brain->IsBlending());  // a 3 s blend, not the 2 s one
    e.Seconds(0.2);
    EXPECT_FALSE(brain->IsBlending());
    // With the blend over, the brain's own transform must have arrived at Top's place; the
    // tolerance absorbs float error.
    EXPECT_NEAR(glm::distance(brain->GetTransform().Position(), Vector3(0, 30, 0)), 0.0f, 1e-4f);
}

TEST(CameraRotator, TurnsAboutItsOwnVerticalAxisBySpeedTimesFrameTime) {
    TestEngine e;
    LoadObjects(
        e, R"({"id": "r", "rotation": [30, 0, 0], "components": [{"type": "CameraRotator", "_speed": 45}]})");
    auto* rotator = FindObjectOfType<CameraRotator>();
    e.Seconds(2.0);
    // 45 degrees a second for 2 s makes 90. The turn stands on the right of the product, so it is
    // applied in the already tilted frame; with the factors swapped it would be a turn about the
    // world's vertical and the result would differ.
    const Quaternion expected = engine::Euler(30, 0, 0) * engine::Euler(0, 90, 0);
    // The turn is summed from many small frame steps, so the angle left over is compared with a
    // tolerance instead of the components exactly.
    EXPECT_LT(engine::AngleBetween(rotator->GetTransform().Rotation(), expected), 0.01f);
}

}  // namespace
}  // namespace tf
