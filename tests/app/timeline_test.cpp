#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/outputs/timeline.h"
#include "match/match_engine.h"

namespace tf::app {
namespace {

using test::MakeRope;
using test::Named;
using testing::ElementsAre;
using testing::IsEmpty;

class TimelineTest : public ::testing::Test {
protected:
    TimelineTest() {
        e.LoadFile("sandbox_timeline.json");
        e->Get<Timeline>().Scan();
        e.Log().Clear();
    }
    // The timeline's lines: information, not the warnings of the components.
    std::vector<std::string> Lines() {
        std::vector<std::string> t;
        for (const auto& l : e.Log().Lines())
            if (l.level == spdlog::level::info) t.push_back(l.text);
        e.Log().Clear();
        return t;
    }
    test::MatchEngine e;
};

TEST_F(TimelineTest, APlugTheCaptureItBringsAndThePullOutAreOneLineEach) {
    Building& a = *Named<Building>("A");
    Building& t = *Named<Building>("T");
    // A rope of the figure's own Team: it is named after Blue, the side that first bore its id.
    Rope* rope = MakeRope(Named<Team>("Runner"), "BlueRope");
    rope->SetBuilding(&t);
    a.AddSetedRope(rope);
    EXPECT_THAT(Lines(), ElementsAre("rope plugged: the Blue rope from T into A"));

    e.Seconds(0.55);  // the second point empties A; Red holds nothing else and is out
    EXPECT_THAT(Lines(), ElementsAre("team eliminated: Red", "captured: A passes from Red to Blue"));

    rope->Disconnect(false);
    a.OnRopeRemoved(*rope);
    EXPECT_THAT(Lines(), ElementsAre("rope pulled out: the Blue rope from T out of A"));

    // The lists announce themselves again without a change: nothing new to tell.
    a.OnRopeRemoved(*rope);
    e.Seconds(1.0);
    EXPECT_THAT(Lines(), IsEmpty());
}

TEST_F(TimelineTest, ATornRopeIsTornAndNotPulledOutThoughItLeavesTheList) {
    Building& a = *Named<Building>("A");
    Building& t = *Named<Building>("T");
    Rope* rope = Named<Rope>("Rope");
    rope->SetTeamId(Named<Team>("Red"));
    rope->SetBuilding(&a);
    t.AddSetedRope(rope);
    e.Seconds(0.2);
    Lines();

    rope->EndPoint()->SetPosition({60.0f, 1.0f, 0.0f});
    for (int i = 0; i < 60 && !rope->IsTorn(); ++i) e.Frames(1);
    ASSERT_TRUE(rope->IsTorn());
    EXPECT_TRUE(t.SettedRopes().empty());
    EXPECT_THAT(Lines(), ElementsAre("rope torn: the Red rope from A"));
}

TEST_F(TimelineTest, ARopePulledOutIntoAHandNamesItsCarrier) {
    Building& a = *Named<Building>("A");
    Building& t = *Named<Building>("T");
    RopeHandler& runner = *Named<RopeHandler>("Runner");
    Rope* rope = Named<Rope>("Rope");
    rope->SetTeamId(runner.Team());
    rope->SetBuilding(&a);
    t.AddSetedRope(rope);
    Lines();

    // As a socket's pull-out does it: into the hand first, then out of the building.
    runner.TakeRope(rope);
    rope->Disconnect(false);
    t.OnRopeRemoved(*rope);
    EXPECT_THAT(Lines(),
                ElementsAre("rope taken: Runner takes the Blue rope from A",
                            "rope pulled out: the Blue rope from A out of T, now carried by Runner"));
}

TEST_F(TimelineTest, ObjectsMadeAfterTheFirstScanAreWatchedFromTheEndOfTheirFrame) {
    Building& t = *Named<Building>("T");
    Building* b = SceneObject::Create("B")->AddComponent<Building>();
    b->CapturingSystem().Init(Named<Team>("Red"), 2);
    e.Frames(1);

    Rope* rope = MakeRope(Named<Team>("Blue"), "Late rope");
    rope->SetBuilding(&t);
    b->AddSetedRope(rope);
    e.Seconds(0.55);
    EXPECT_THAT(Lines(), ElementsAre("rope plugged: the Blue rope from T into B", "team eliminated: Red",
                                     "captured: B passes from Red to Blue"));
}

TEST_F(TimelineTest, AFiguresOwnTeamBeatenIsASideChangeAndNoElimination) {
    // B is held by the runner's own Team object, not by Blue, which still holds T.
    Building* b = SceneObject::Create("B")->AddComponent<Building>();
    b->CapturingSystem().Init(Named<Team>("Runner"), 2);
    e.Frames(1);

    Rope* rope = MakeRope(Named<Team>("Red"), "Red rope");
    rope->SetBuilding(Named<Building>("A"));
    b->AddSetedRope(rope);
    e.Seconds(0.55);
    EXPECT_THAT(Lines(),
                ElementsAre("rope plugged: the Red rope from A into B", "captured: B passes from Blue to Red",
                            "side changed: Runner goes from Blue to Red"));
    EXPECT_EQ(Named<Building>("T")->TeamId(), TeamId::First);
}

// The side is the figure's own Team while it has one: gone, the handler's team speaks; a new one, added
// behind the others, speaks from then on.
TEST_F(TimelineTest, AFiguresSideFollowsItsOwnTeamComponentAsItGoesAndComes) {
    SceneObject& runner = Named<RopeHandler>("Runner")->GetObject();
    e.Frames(1);
    Destroy(Named<Team>("Runner"));
    e.Frames(1);
    runner.AddComponent<Team>()->ChangeTeamData(*Named<Team>("Red"));
    e.Frames(1);
    EXPECT_THAT(Lines(), ElementsAre("side changed: Runner goes from Blue to nobody",
                                     "side changed: Runner goes from nobody to Red"));
}

TEST_F(TimelineTest, NothingIsWrittenWhileNothingHappens) {
    e.Seconds(10.0);
    EXPECT_THAT(Lines(), IsEmpty());
    EXPECT_EQ(e->Get<Timeline>().LineCount(), 0);
}

}  // namespace
}  // namespace tf::app
