#include <gtest/gtest.h>

#include "app/run/types.h"
#include "carrying/rope_handler.h"
#include "carrying/set_rope_trigger.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/io/loader.h"
#include "platform/physics/world.h"
#include "player/player.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

// A level's own rope, plugged in by the player, then met again with empty hands: a rope of the player's
// team comes back out; one with no team counts as an enemy's and is broken.
TEST(LevelRopes, TheirSceneTeamDecidesBetweenPullingOutAndBreaking) {
    const struct {
        const char* rope;
        bool pulledOut;
        TeamId team;
    } cases[] = {{"Own", true, TeamId::First}, {"Stray", false, TeamId::Netural}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rope);
        TestEngine e;
        app::RegisterAllTypes();
        e.LoadScene([] { io::LoadSceneFile(SourceDir() + "/tests/scenes/level_ropes.json", SourceDir() + "/assets"); });
        Ref<Rope> rope = Named<Rope>(c.rope);
        auto* socket = Named<SetRopeTrigger>("S1");
        auto* carrier = Named<RopeHandler>("Player");
        auto* b = Named<Building>("B");
        ASSERT_TRUE(rope && socket && carrier && b);
        e.Frames(1);
        EXPECT_EQ(rope->TeamId(), c.team);
        EXPECT_EQ(rope->Building(), nullptr);

        carrier->TakeRope(rope.Get());
        socket->ForceAttach(carrier);
        ASSERT_FALSE(socket->IsFree());
        ASSERT_FALSE(carrier->HasRope());
        e.Frames(1);

        engine::PhysicsDispatch::TriggerEnter(*socket, *carrier->GetComponent<engine::Collider>());
        e.Seconds(0.7);
        EXPECT_TRUE(socket->IsFree());
        EXPECT_TRUE(b->SettedRopes().empty());
        EXPECT_EQ(carrier->HasRope(), c.pulledOut);
        EXPECT_EQ(carrier->CurrentRope() == rope.Get() && rope, c.pulledOut);
        e.Seconds(5);
        EXPECT_EQ(static_cast<bool>(rope), c.pulledOut) << "a broken rope falls and goes";
    }
}

}  // namespace
}  // namespace tf::test
