/*
 * Sets off a platform trap in a prepared scene and checks what becomes of a player, a bot, a
 * figure that is both, and a crate. The fixture looks up the objects, gives the player a rope and
 * runs one frame; tests then deliver the contact through Enter and step time to follow the jump,
 * the fall and the return.
 */
#include <gtest/gtest.h>

#include "app/run/types.h"
#include "bots/bot.h"
#include "carrying/rope_handler.h"
#include "hazards/traps.h"
#include "platform/io/loader.h"
#include "platform/motion/animator.h"
#include "platform/motion/tween.h"
#include "platform/physics/world.h"
#include "platform/render/particle_effect.h"
#include "player/player.h"
#include "player/player_animator.h"
#include "player/player_mover.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// tests/scenes/hazards.json after one frame; the player holds the rope "Carried".
class PlatformTrap : public ::testing::Test {
protected:
    void SetUp() override {
        app::RegisterAllTypes();
        e.LoadScene([] { io::LoadSceneFile(SourceDir() + "/tests/scenes/hazards.json", SourceDir() + "/assets"); });
        trap = Named<Platform>("Trap");
        animator = Named<engine::Animator>("Trap");
        player = Named<Player>("Player");
        rope = Named<Rope>("Carried");
        bot = Named<Bot>("Bot");
        both = Named<Player>("Both");
        // A fatal failure in SetUp keeps the test body from running, so the tests use these
        // pointers unchecked.
        ASSERT_TRUE(trap && animator && player && rope && bot && both);
        player->RopeHandler()->TakeRope(rope);
        e.Frames(1);
    }
    // Hands the trigger event straight to the trap, so the figure need not travel there. The
    // figure's object must have a collider.
    void Enter(Component& figure) {
        engine::PhysicsDispatch::TriggerEnter(*trap, *figure.GetComponent<engine::Collider>());
    }
    engine::ParticleEffect* Trail() const {
        return player->GetTransform().Find("Effects/TrailEffect")->GetObject().GetComponent<engine::ParticleEffect>();
    }

    TestEngine e;
    Platform* trap = nullptr;
    engine::Animator* animator = nullptr;
    Player* player = nullptr;
    Rope* rope = nullptr;
    Bot* bot = nullptr;
    Player* both = nullptr;
};

TEST_F(PlatformTrap, ATossedPlayerFallsOutOfTheLevelAndComesBackWithTheRope) {
    const Vector3 start = player->InitialPos();
    // Started by hand, so that both its stop at the toss and its restart on return can be seen.
    Trail()->Play();
    Enter(*player);
    EXPECT_EQ(player->Animator()->CurrentState(), PlayerAnimator::Falling);
    EXPECT_FALSE(player->Mover()->IsEnabled());
    EXPECT_FALSE(Trail()->IsPlaying());
    EXPECT_EQ(animator->CurrentState(), Platform::Toss);

    // Halfway through the linear jump the figure is above the line between its start and the landing point.
    const Vector3 landing = trap->GetTransform().Find("Landing")->Position();
    // The jump takes about 1.2 s, so this is near its middle; the bot test below waits 1.3 s to be
    // past its end.
    e.Seconds(0.6);
    const Vector3 mid = player->GetTransform().Position();
    EXPECT_NEAR(mid.z, (start.z + landing.z) / 2.0f, 0.2f);
    // A straight line would pass through the mean of the two heights; the arc must be more than 3
    // units above it.
    EXPECT_GT(mid.y, (start.y + landing.y) / 2.0f + 3.0f);

    bool fellOut = false;
    // Checked after every frame because the match is exact and may hold only briefly before
    // physics moves the figure again. The limit of 600 frames is ten seconds.
    for (int i = 0; i < 600 && !fellOut; ++i) {
        e.Frames(1);
        fellOut = player->GetTransform().Position() == start;
    }
    ASSERT_TRUE(fellOut) << "the figure never came back";
    EXPECT_TRUE(player->Mover()->IsEnabled());
    EXPECT_TRUE(Trail()->IsPlaying());
    EXPECT_TRUE(player->RopeHandler()->HasRope());
    EXPECT_EQ(player->RopeHandler()->CurrentRope(), rope);
    e.Seconds(1);
    EXPECT_NEAR(player->GetTransform().Position().y, start.y, 0.1f) << "it stands on the floor again";
}

TEST_F(PlatformTrap, ABotIsTossedWithItsOwnStateLeftAsItIs) {
    const Vector3 landing = trap->GetTransform().Find("Landing")->Position();
    Enter(*bot);
    EXPECT_EQ(animator->CurrentState(), Platform::Toss);
    e.Seconds(1.3);
    EXPECT_EQ(bot->GetTransform().Position(), landing) << "no body: it stays where the jump ends";
    EXPECT_TRUE(player->Mover()->IsEnabled());
}

TEST_F(PlatformTrap, OnlyFiguresSetItOffAndAPlayerThatIsAlsoABotCountsAsThePlayer) {
    // A collider without a figure leaves the trap at rest and starts no tween, so the same trap is
    // still unused for the next entry.
    Enter(*Named<engine::Collider>("Crate"));
    EXPECT_EQ(animator->CurrentState(), "Rest");
    EXPECT_EQ(engine::Tweens::ActiveCount(), 0);

    Enter(*both);
    EXPECT_EQ(both->Animator()->CurrentState(), PlayerAnimator::Falling);
    EXPECT_FALSE(both->Mover()->IsEnabled()) << "the bot's reaction leaves the mover alone";
}

}  // namespace
}  // namespace tf::test
