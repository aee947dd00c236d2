#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "carrying/set_rope_main_trigger.h"
#include "carrying/set_rope_trigger.h"
#include "platform/nav/nav_world.h"
#include "platform/physics/collider.h"
#include "player/player_mover.h"
#include "ropes/plug.h"
#include "sandbox_support.h"

namespace tf::test {
namespace {

using testing::Contains;

// Where things stand in sandbox_field.json (buildings from the Building template).
const Vector3 kHomePickUp{0, 0, -3};
const Vector3 kFarPickUp{28, 0, -3};
const Vector3 kPlayerStart{0, 0, -8};

SetRopeTrigger* Socket(std::string_view building, std::string_view name) {
    for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>())
        if (s->Building() && s->Building()->GetObject().Name() == building && s->GetObject().Name() == name)
            return s;
    return nullptr;
}

bool Listed(const std::vector<ListedRope>& list, const Rope* rope) {
    for (const ListedRope& r : list)
        if (r.Get() == rope) return true;
    return false;
}

class Sandbox : public SandboxScenario {
protected:
    void SetUp() override {
        Load("sandbox_field.json");
        home = Find<Building>("Home");
        middle = Find<Building>("Middle");
        far = Find<Building>("Far");
        player = Find<RopeHandler>("Player");
        red = Find<RopeHandler>("Red Figure");
        ASSERT_TRUE(home && middle && far && player && red);
    }
    Vector3 At(const RopeHandler* h) const { return h->GetTransform().Position(); }
    // Walks a figure into its building's pick-up socket and waits for the rope to reach its hand.
    Rope* TakeRopeAt(RopeHandler* figure, Vector3 socket) {
        EXPECT_TRUE(WalkTo(figure->GetObject().Name(), socket));
        EXPECT_TRUE(RunUntil([figure] { return figure->HasRope(); }, 2.0));
        return figure->CurrentRope();
    }
    // Red's rope from Far, plugged into Middle's east socket through Middle's zone.
    Rope* PlugRedRopeIntoMiddle() {
        Rope* rope = TakeRopeAt(red, kFarPickUp);
        EXPECT_TRUE(WalkTo("Red Figure", {18.5f, 0, -1.5f}));
        EXPECT_TRUE(RunUntil([this] { return !red->HasRope(); }, 1.0));
        EXPECT_EQ(Socket("Middle", "SetSocketEast")->CurrentRope(), rope);
        EXPECT_TRUE(WalkTo("Red Figure", {22, 0, -8}));
        return rope;
    }
    void DisableZone(std::string_view building) {
        for (SetRopeMainTrigger* z : FindObjectsOfType<SetRopeMainTrigger>())
            if (z->GetObject().GetTransform().Parent()->GetObject().Name() == building)
                z->GetObject().GetComponent<engine::SphereCollider>()->SetEnabled(false);
    }

    Building* home = nullptr;
    Building* middle = nullptr;
    Building* far = nullptr;
    RopeHandler* player = nullptr;
    RopeHandler* red = nullptr;
};

TEST_F(Sandbox, ThePlayersFirstCaptureFromTheJoystickToTheChangeOfHands) {
    Steer(0, 1);  // up the screen: away from the camera, toward Home's pick-up socket
    ASSERT_TRUE(RunUntil([this] { return At(player).z >= kHomePickUp.z - 0.2f; }, 3.0));
    Steer(0, 0);
    ASSERT_TRUE(RunUntil([this] { return player->HasRope(); }, 2.0));
    Rope* rope = player->CurrentRope();
    ASSERT_TRUE(rope);
    EXPECT_EQ(rope->Building(), home);
    EXPECT_EQ(rope->TeamId(), TeamId::First);
    EXPECT_EQ(home->PickUpedRopesCount(), 1);
    EXPECT_EQ(rope->Plug()->GetTransform().Parent(), player->RopePoint());

    Steer(1, 0);  // right, along the row of buildings, into Middle's zone
    ASSERT_TRUE(RunUntil([this] { return At(player).x >= 10.5f; }, 3.0));
    Steer(0, 0);
    ASSERT_TRUE(RunUntil([this] { return !player->HasRope(); }, 1.0));
    SetRopeTrigger* west = Socket("Middle", "SetSocketWest");
    EXPECT_EQ(west->CurrentRope(), rope);  // the closest free socket of the zone
    EXPECT_TRUE(Listed(middle->SettedRopes(), rope));
    EXPECT_TRUE(rope->IsConnected());

    ASSERT_TRUE(RunUntil([this] { return middle->TeamId() == TeamId::First; }, 3.0));
    for (const char* line : {"rope taken: Player takes the Blue rope from Home",
                             "rope plugged: the Blue rope from Home into Middle", "team eliminated: Neutral",
                             "captured: Middle passes from Neutral to Blue"})
        EXPECT_THAT(e.Log().Texts(), Contains(line));
}

// A building's walls are solid: the figure walking straight at one stops outside it and stays out,
// whichever side it comes from, and the navigation mesh leads round the body, not through it.
TEST_F(Sandbox, WalkingIntoABuildingStopsAtItsWall) {
    constexpr float kHalfWidth = 1.2f, kFigureRadius = 0.35f;
    const struct {
        const char* name;
        Vector3 start;
        Vector2 keys;             // horizontal, vertical
        Vector3 wallAt;           // where the figure stops
    } cases[] = {
        {"from the front, through the pick-up socket", kPlayerStart, {0, 1}, {0, 0, -kHalfWidth - kFigureRadius}},
        {"from the west", {-6, 0, 0}, {1, 0}, {-kHalfWidth - kFigureRadius, 0, 0}},
        {"from behind", {0, 0, 6}, {0, -1}, {0, 0, kHalfWidth + kFigureRadius}},
    };
    auto* body = player->GetComponent<engine::Rigidbody>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SteerWithKeys(0, 0);
        body->MovePosition(c.start);
        e.Seconds(0.2);
        SteerWithKeys(c.keys.x, c.keys.y);
        e.Seconds(3.0);  // 18 units at full speed: far through the building without its walls
        const Vector3 at = At(player);
        EXPECT_NEAR(at.x, c.wallAt.x, 0.08f);
        EXPECT_NEAR(at.z, c.wallAt.z, 0.08f);
        EXPECT_GT(at.y, -0.1f);  // neither pushed into the floor nor onto the roof
        EXPECT_LT(at.y, 0.3f);
        // Let go, it stays where the wall stopped it, bar the last hundredths of overlap: the wall gave
        // it no push to slide away on.
        SteerWithKeys(0, 0);
        e.Seconds(0.6);
        EXPECT_LT(glm::distance(At(player), at), 0.05f);
    }
    SteerWithKeys(0, 0);

    const engine::NavPath path = e->Get<engine::NavMeshWorld>().CalculatePath(kPlayerStart, {0, 0, 4});
    ASSERT_EQ(path.status, engine::NavPathStatus::Complete);
    EXPECT_GT(path.corners.size(), 2u) << "a straight line would cross the body";
    for (std::size_t i = 1; i < path.corners.size(); ++i)
        for (float t = 0.0f; t <= 1.0f; t += 0.02f) {
            const Vector3 p = glm::mix(path.corners[i - 1], path.corners[i], t);
            EXPECT_FALSE(std::abs(p.x) < kHalfWidth && std::abs(p.z) < kHalfWidth)
                << "the path runs through the body at (" << p.x << ", " << p.z << ")";
        }
}

// Leaving the pick-up socket before the plug is in the hand: during the delay no rope is made; during
// the flight the plug turns back and its rope is destroyed on arrival. Either way nothing is counted.
TEST_F(Sandbox, LeavingThePickUpSocketEarlyTakesNothing) {
    struct Case {
        const char* name;
        bool waitForTheFlight;
    };
    for (const Case c : {Case{"during the delay", false}, Case{"during the flight", true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WalkTo("Player", {0, 0, -4.2f}));  // just inside the sphere
        if (c.waitForTheFlight)
            ASSERT_TRUE(RunUntil([] { return FindObjectOfType<Rope>() != nullptr; }, 1.0));
        else
            e.Seconds(0.3);
        ASSERT_FALSE(player->HasRope());
        ASSERT_TRUE(WalkTo("Player", kPlayerStart));
        e.Seconds(2.0);
        EXPECT_FALSE(player->HasRope());
        EXPECT_EQ(FindObjectOfType<Rope>(), nullptr);
        EXPECT_EQ(home->PickUpedRopesCount(), 0);
        EXPECT_FALSE(Logged("rope taken"));
    }
}

// The attach delay of a socket entered directly runs only while the carrier stays (Middle's zone off).
TEST_F(Sandbox, LeavingASetSocketDuringTheAttachDelayKeepsTheRopeInHand) {
    DisableZone("Middle");
    Rope* rope = TakeRopeAt(player, kHomePickUp);
    ASSERT_TRUE(rope);
    SetRopeTrigger* west = Socket("Middle", "SetSocketWest");
    ASSERT_TRUE(WalkTo("Player", {11, 0, -0.9f}));
    e.Seconds(0.3);
    EXPECT_TRUE(west->IsAttaching);
    ASSERT_TRUE(WalkTo("Player", {8, 0, -3}));
    e.Seconds(1.0);
    EXPECT_TRUE(player->HasRope());
    EXPECT_EQ(player->CurrentRope(), rope);
    EXPECT_TRUE(west->IsFree());
    EXPECT_FALSE(west->IsAttaching);
    EXPECT_TRUE(middle->SettedRopes().empty());

    // Staying the whole delay plugs it in.
    ASSERT_TRUE(WalkTo("Player", {11, 0, -0.9f}));
    e.Seconds(0.6);
    EXPECT_FALSE(player->HasRope());
    EXPECT_EQ(west->CurrentRope(), rope);
}

TEST_F(Sandbox, AnEnemyRopeSnatchedWithEmptyHandsIsNeverCarriedAndFreesTheSocket) {
    Rope* enemy = PlugRedRopeIntoMiddle();
    ASSERT_TRUE(enemy);
    SetRopeTrigger* east = Socket("Middle", "SetSocketEast");
    ASSERT_TRUE(WalkTo("Player", {17, 0, -6}));
    Walker& w = WalkerOn("Player");
    w.WalkTo({17, 0, -1.0f});
    ASSERT_TRUE(RunUntil([this] { return player->justBroke; }, 3.0));  // the entry: the plug is snatched
    const double entered = e->Now();
    Ref<Rope> snatched = enemy;
    EXPECT_EQ(enemy->Plug()->GetTransform().Parent(), player->RopePoint());
    EXPECT_FALSE(player->HasRope());

    ASSERT_TRUE(RunUntil([&] { return e->Now() >= entered + 0.55; }, 1.0));
    EXPECT_FALSE(snatched && snatched->IsConnected());  // broken half a second after the entry
    ASSERT_TRUE(RunUntil([&] { return e->Now() >= entered + 0.62; }, 1.0));
    EXPECT_TRUE(east->IsFree());
    EXPECT_FALSE(Listed(middle->SettedRopes(), snatched.Get()));
    EXPECT_FALSE(player->HasRope());
    EXPECT_EQ(player->CurrentRope(), nullptr);
    EXPECT_TRUE(Logged("rope broken: Player breaks the Red rope from Far"));
    EXPECT_FALSE(Logged("rope taken: Player"));
}

TEST_F(Sandbox, BreakingAnEnemyRopeWithAnOwnRopeInHandPlugsItInHalfASecondLater) {
    Rope* enemy = PlugRedRopeIntoMiddle();
    DisableZone("Middle");  // straight to the east socket, past the free ones
    Rope* own = TakeRopeAt(player, kHomePickUp);
    ASSERT_TRUE(enemy && own);
    SetRopeTrigger* east = Socket("Middle", "SetSocketEast");
    Ref<Rope> enemyRef = enemy;
    ASSERT_TRUE(WalkTo("Player", {17, 0, -6}));
    WalkerOn("Player").WalkTo({17, 0, -1.0f});
    ASSERT_TRUE(RunUntil([this] { return Logged("rope broken: Player"); }, 3.0));
    const double entered = e->Now();
    EXPECT_TRUE(player->HasRope());

    ASSERT_TRUE(RunUntil([&] { return e->Now() >= entered + 0.45; }, 1.0));
    EXPECT_EQ(player->CurrentRope(), own);
    EXPECT_TRUE(enemyRef && enemyRef->IsConnected());
    ASSERT_TRUE(RunUntil([&] { return e->Now() >= entered + 0.52; }, 1.0));
    EXPECT_FALSE(player->HasRope());
    EXPECT_EQ(east->CurrentRope(), own);
    EXPECT_TRUE(Listed(middle->SettedRopes(), own));
    EXPECT_FALSE(enemyRef && enemyRef->IsConnected());
}

TEST_F(Sandbox, TheZoneGivesTheClosestFreeSocketAndNeverOneOfTheRopesOwnBuilding) {
    // From the east, twice: the east socket first, then, with it taken, the one behind.
    struct Case {
        const char* socket;
    };
    for (const Case c : {Case{"SetSocketEast"}, Case{"SetSocketBack"}}) {
        SCOPED_TRACE(c.socket);
        Rope* rope = TakeRopeAt(red, kFarPickUp);
        ASSERT_TRUE(rope);
        ASSERT_TRUE(WalkTo("Red Figure", {18.5f, 0, -1.5f}));
        ASSERT_TRUE(RunUntil([this] { return !red->HasRope(); }, 1.0));
        EXPECT_EQ(Socket("Middle", c.socket)->CurrentRope(), rope);
        ASSERT_TRUE(WalkTo("Red Figure", {22, 0, -8}));
    }

    // A rope of Far is refused by Far's zone and by Far's own sockets.
    Rope* rope = TakeRopeAt(red, kFarPickUp);
    ASSERT_TRUE(rope);
    ASSERT_TRUE(WalkTo("Red Figure", {28, 0, -9}));
    ASSERT_TRUE(WalkTo("Red Figure", {31, 0, -0.9f}));
    e.Seconds(1.5);
    EXPECT_TRUE(red->HasRope());
    EXPECT_EQ(red->CurrentRope(), rope);
    for (const char* s : {"SetSocketWest", "SetSocketEast", "SetSocketBack"})
        EXPECT_TRUE(Socket("Far", s)->IsFree());
}

TEST_F(Sandbox, ARopeCarriedTooFarTearsAndEmptiesTheHand) {
    Ref<Rope> rope = TakeRopeAt(player, kHomePickUp);
    ASSERT_TRUE(rope);
    WalkerOn("Player").WalkTo({-44, 0, -3});
    ASSERT_TRUE(RunUntil([&] { return !rope || rope->IsTorn(); }, 10.0));
    EXPECT_TRUE(rope && rope->IsTorn());
    EXPECT_FALSE(player->HasRope());
    EXPECT_EQ(player->CurrentRope(), nullptr);
    EXPECT_EQ(home->PickUpedRopesCount(), 0);  // torn ropes leave their building's list
    EXPECT_TRUE(Logged("rope torn: the Blue rope from Home"));
    EXPECT_LT(At(player).x, -20.0f);  // it went far before it gave
}

TEST_F(Sandbox, AFallBelowMinusTenBringsTheFigureBackToItsStartWithTheRope) {
    Rope* rope = TakeRopeAt(player, kHomePickUp);
    ASSERT_TRUE(rope);
    WalkerOn("Player").WalkTo({0, 0, -24});  // off the floor's edge at z = -20
    float lowest = 0.0f;
    ASSERT_TRUE(RunUntil(
        [&] {
            lowest = std::min(lowest, At(player).y);
            return lowest < -9.0f && At(player).y > -1.0f;
        },
        6.0));
    EXPECT_NEAR(At(player).x, kPlayerStart.x, 0.1f);
    EXPECT_NEAR(At(player).z, kPlayerStart.z, 0.1f);
    EXPECT_TRUE(player->HasRope());
    EXPECT_EQ(player->CurrentRope(), rope);
    EXPECT_TRUE(Find<Player>("Player")->Mover()->IsEnabled());
}

}  // namespace
}  // namespace tf::test

namespace tf::test {
namespace {

// A new rope's slack must not be laid through the floor: in a slab one unit thick the solver would push
// neighbouring particles out through opposite faces and the segment between them would tear at once.
TEST_F(SandboxScenario, ARopeTakenAboveAThickFloorDoesNotTear) {
    Load("sandbox_thick_floor.json");
    RopeHandler* player = Find<RopeHandler>("Player");
    ASSERT_TRUE(WalkTo("Player", {0, 0, -3}));
    ASSERT_TRUE(RunUntil([player] { return player->HasRope(); }, 2.0));
    Ref<Rope> rope = player->CurrentRope();
    e.Seconds(1.0);
    ASSERT_TRUE(rope);
    EXPECT_FALSE(rope->IsTorn());
    EXPECT_TRUE(player->HasRope());
}

}  // namespace
}  // namespace tf::test

namespace tf::test {
namespace {

// The scripted placement's plug jumps from the pick-up socket into a hand eight units away in one step;
// the jolt stretches the last segment far beyond its tear limit until the solver pulls the cable along,
// which must not tear a rope that is long enough for the new distance.
TEST_F(SandboxScenario, ARopeHandedOverByTheScriptedPlacementDoesNotTear) {
    Load("sandbox_teleport.json");
    RopeHandler* red = Find<RopeHandler>("Red Figure");
    ASSERT_TRUE(RunUntil([red] { return red->HasRope(); }, 1.0));
    Ref<Rope> rope = red->CurrentRope();
    e.Seconds(1.0);
    ASSERT_TRUE(rope);
    EXPECT_FALSE(rope->IsTorn());
    EXPECT_FALSE(Logged("rope torn"));
}

}  // namespace
}  // namespace tf::test
