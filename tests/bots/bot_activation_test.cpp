/*
 * Checks how bots are woken, how name labels are filled, how eyes blink and how a follower trails
 * its goal, by stepping a headless engine over small scenes and reading components back. Time
 * moves only through Frames and Seconds, so an expectation placed between two such calls pins down
 * what happened inside a single call. The random stream and the active scene are global: a scene
 * is loaded before anything is looked up in it, and where a test seeds the stream itself it does
 * so after loading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "bot_support.h"
#include "bots/bot_enabler.h"
#include "bots/identity.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/ai/runner.h"
#include "platform/nav/nav_mesh_agent.h"
#include "platform/render/renderer.h"
#include "platform/ui/widgets.h"

namespace tf {
namespace {

using test::Find;

// Gives each test a newly loaded scene with its own engine, so routines and woken bots don't carry
// over. The pointers it hands out belong to the scene and are valid only as long as the engine
// member lives.
class BotStart : public ::testing::Test {
protected:
    void SetUp() override {
        test::LoadBotScene(e, "bots_start.json");
        activator = FindObjectOfType<BotEnablerActivator>();
    }
    // Hidden objects are outside scene searches: find the runner through its object.
    engine::BehaviourTreeRunner* Runner(const char* bot) {
        // Only root objects are compared, so a bot nested under another object yields null, as
        // does a root of that name without a runner. With duplicate names the first root wins.
        for (const auto& root : SceneManager::ActiveScene().Roots())
            if (root->Name() == bot) return root->GetComponent<engine::BehaviourTreeRunner>();
        return nullptr;
    }
    // Counts the routines of the whole engine, not just those of the starters, so a test has to
    // compare against a count taken beforehand.
    std::size_t Routines() { return e->Routines().ActiveCount(); }

    test::TestEngine e;
    BotEnablerActivator* activator = nullptr;
};

TEST_F(BotStart, AStarterHoldsItsBotFromCreationAndNeverStartsItWithinTheCall) {
    engine::BehaviourTreeRunner* a = Runner("Bot A");
    // Held off although the starter was created before the bot's own setting took effect.
    EXPECT_FALSE(a->IsOn());
    activator->Enable();
    EXPECT_FALSE(a->IsOn());  // a delay of 0 still waits
    e.Frames(1);
    EXPECT_TRUE(a->IsOn());
}

TEST_F(BotStart, AStarterWithoutBehaviourOnlyShowsItsBot) {
    engine::BehaviourTreeRunner* b = Runner("Bot B");
    engine::BehaviourTreeRunner* c = Runner("Bot C");
    ASSERT_TRUE(b && c);
    EXPECT_FALSE(b->GetObject().ActiveSelf());
    EXPECT_FALSE(c->IsOn());
    activator->Enable();
    // 0.9 s and then 0.2 s more bracket the wake: the bot must still be hidden at 0.9 s and be
    // shown by 1.1 s.
    e.Seconds(0.9);
    EXPECT_FALSE(b->GetObject().ActiveSelf());
    e.Seconds(0.2);
    EXPECT_TRUE(b->GetObject().ActiveSelf());
    EXPECT_TRUE(b->IsOn());   // its own setting, untouched
    EXPECT_FALSE(c->IsOn());  // off by its own setting, left off
}

TEST_F(BotStart, EachEnableStartsOneMoreRoutinePerStarterAndTheSecondChangesNothing) {
    const std::size_t before = Routines();
    activator->Enable();
    EXPECT_EQ(Routines(), before + 3);
    // The first three routines are still waiting here, so a second call that replaced or refused
    // them would leave the count at +3 instead of +6.
    activator->Enable();
    EXPECT_EQ(Routines(), before + 6);
    // Long enough for all six to finish; the later three find their bots already woken and must
    // not undo that.
    e.Seconds(1.1);
    EXPECT_EQ(Routines(), before);
    EXPECT_TRUE(Runner("Bot A")->IsOn());
    EXPECT_TRUE(Runner("Bot B")->GetObject().ActiveSelf());
}

// Starters without a spread draw nothing: the match's random stream runs on as if they were not there.
TEST_F(BotStart, StartersWithoutASpreadLeaveTheRandomStreamAlone) {
    // The baseline has to come first, since enabling can't be taken back. Both runs reseed with 7
    // and step two frames, so one extra draw by a starter would shift the next value; exact float
    // equality is therefore right.
    Random::InitState(7);
    e.Frames(2);
    const float untouched = Random::Value();
    Random::InitState(7);
    activator->Enable();
    e.Frames(2);
    EXPECT_EQ(Random::Value(), untouched);
}

// A spread wakes the bot a drawn time after the delay, within the spread: the same for the same seed,
// another for most other seeds.
TEST(BotWakeSpread, TheWakeIsDrawnWithinTheSpreadFromTheMatchsSeed) {
    // Returns how many frames were stepped before the runner was seen on. The check precedes the
    // step, so 0 would mean it started inside Enable. If it never wakes the result is -1, which
    // fails the lower bound below.
    const auto wakeFrame = [](std::uint64_t seed) {
        test::TestEngine e;
        test::LoadBotScene(e, "bots_wake_spread.json");
        // Seeded after loading, so draws made while the scene loads can't shift the wake.
        Random::InitState(seed);
        FindObjectOfType<BotEnablerActivator>()->Enable();
        auto* runner = test::Find<engine::BehaviourTreeRunner>("Bot S");
        for (int frame = 0; frame < 300; ++frame) {
            if (runner->IsOn()) return frame;
            e.Frames(1);
        }
        return -1;
    };
    std::set<int> frames;
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        const int frame = wakeFrame(seed);
        EXPECT_GE(frame, 60) << "seed " << seed;       // never before the delay
        EXPECT_LE(frame, 3 * 60 + 1) << "seed " << seed;  // nor after delay and spread
        frames.insert(frame);
        if (seed == 1) {
            // A second engine with the same seed must wake the bot on the very same frame.
            EXPECT_EQ(wakeFrame(1), frame);
        }
    }
    EXPECT_GE(frames.size(), 6u);
}

TEST_F(BotStart, ATutorialBotStartsAtTheFirstChangeOfItsBuildingToAnyTeam) {
    engine::BehaviourTreeRunner* t = Runner("Bot T");
    e.Frames(5);
    EXPECT_FALSE(t->IsOn());
    // No frame is stepped before the checks, so the bot must start inside this call, unlike one
    // woken by the activator.
    Find<Building>("Gate")->CapturingSystem().ApplyEnergy(1, *Find<Team>("Red"));
    EXPECT_EQ(Find<Building>("Gate")->TeamId(), TeamId::Second);
    EXPECT_TRUE(t->IsOn());
}

// ---- Names ----

std::string NickScene(int count) {
    // The distributor comes first, which lets every label add its own leading comma and keeps the
    // JSON valid even for a count of 0. Doubled braces are literal ones for fmt.
    std::string objects = R"({"id": "names", "name": "Names", "components": [{"type": "NickNameDistributor"}]})";
    for (int i = 0; i < count; ++i)
        objects += fmt::format(R"(, {{"id": "n{0}", "name": "Nick {0}", "components": [
            {{"type": "TextLabel", "_text": "scene {0}"}}, {{"type": "Nick", "_name": "@n{0}/TextLabel"}}]}})",
                               i);
    return R"({"objects": [)" + objects + "]}";
}

TEST(NickNameDistributor, HandsOutEachNameAtMostOnceAndSurplusLabelsKeepTheirText) {
    const std::set<std::string> nine{"John", "Trooper", "Wolf", "Sparda", "Toxic", "Warrior", "Nagib", "Ganzi", "Noob"};
    // Fewer labels than names, exactly as many, and more: 3 leaves six names over, 9 leaves none,
    // and 12 leaves three labels with their scene text.
    for (int count : {3, 9, 12}) {
        SCOPED_TRACE(count);
        test::TestEngine e(static_cast<std::uint64_t>(count));
        app::RegisterAllTypes();
        e.LoadScene([&] { io::LoadSceneText(NickScene(count), "nicks.json", test::SourceDir() + "/assets"); });
        e.Frames(1);
        std::set<std::string> given;
        int kept = 0;
        for (Nick* n : FindObjectsOfType<Nick>()) {
            const std::string& text = n->Name()->Text();
            if (text.rfind("scene ", 0) == 0) {
                ++kept;
                continue;
            }
            EXPECT_TRUE(nine.count(text)) << text;
            EXPECT_TRUE(given.insert(text).second) << text << " twice";
        }
        EXPECT_EQ(static_cast<int>(given.size()), std::min(count, 9));
        EXPECT_EQ(kept, std::max(0, count - 9));
        const auto* names = FindObjectOfType<NickNameDistributor>();
        EXPECT_EQ(static_cast<int>(names->Names().size()), std::max(0, 9 - count));
        for (const std::string& left : names->Names()) EXPECT_FALSE(given.count(left));
    }
}

// The labels get their names in scene order, each drawn from what is left by the match's random source:
// a distributor that handed the list out in order would give every seed the same names.
TEST(NickNameDistributor, NamesFollowTheMatchsDrawsSoTheyVaryWithTheSeed) {
    auto namesFor = [](std::uint64_t seed) {
        test::TestEngine e(seed);
        app::RegisterAllTypes();
        e.LoadScene([&] { io::LoadSceneText(NickScene(4), "nicks.json", test::SourceDir() + "/assets"); });
        e.Frames(1);
        std::vector<std::string> got;
        for (Nick* n : FindObjectsOfType<Nick>()) got.push_back(n->Name()->Text());
        return got;
    };
    std::set<std::vector<std::string>> seen;
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        std::vector<std::string> left{"John", "Trooper", "Wolf", "Sparda", "Toxic", "Warrior", "Nagib", "Ganzi", "Noob"};
        engine::RandomSource draws(seed);  // nothing else in the scene draws before the distributor
        std::vector<std::string> expected;
        // Replays the expected draws: the range shrinks with the list (0 to 8, then 0 to 7), and
        // erasing keeps the order of the rest, so one different pick also changes what later
        // indexes mean.
        for (int i = 0; i < 4; ++i) {
            const int k = draws.Range(0, static_cast<int>(left.size()));
            expected.push_back(left[static_cast<std::size_t>(k)]);
            left.erase(left.begin() + k);
        }
        const std::vector<std::string> got = namesFor(seed);
        EXPECT_EQ(got, expected);
        seen.insert(got);
    }
    EXPECT_GT(seen.size(), 1u);
}

// ---- Blinking ----

// The curve rises from 1 to 101 percent, so each frame of a blink sets a weight above the last and a
// new blink starts at 1.
TEST(EyeBlink, BlinksLastAQuarterToHalfASecondWithWholeSecondPausesBetween) {
    test::TestEngine e(3);
    app::RegisterAllTypes();
    e.LoadScene([&] {
        io::LoadSceneText(R"({"objects": [{"id": "f", "name": "Face", "components": [
            {"type": "SkinnedMeshRenderer", "_mesh": "stickman"},
            {"type": "EyeBlink", "_skinnedMeshRenderer": "@f/SkinnedMeshRenderer",
             "_animationCurve": {"mode": "Linear", "keys": [[0, 0.01], [1, 1.01]]}}]}]})",
                          "blink.json", test::SourceDir() + "/assets");
    });
    auto* face = FindObjectOfType<engine::SkinnedMeshRenderer>();
    struct Blink {
        double start = 0, last = 0;
    };
    std::vector<Blink> blinks;
    float previous = 0.0f;
    for (int frame = 0; frame < 60 * 40; ++frame) {
        e.Frames(1);
        const float w = face->GetBlendShapeWeight(0);
        // An unchanged weight means a pause; a drop means the curve began again, so a new blink is
        // recorded.
        if (w == previous) continue;
        if (w < previous || blinks.empty()) blinks.push_back({e->Now(), e->Now()});
        else blinks.back().last = e->Now();
        previous = w;
    }
    // Even the longest cycle, a 0.5 s blink and a 3 s pause, fits eleven times into 40 s.
    ASSERT_GE(blinks.size(), 10u);
    const double frame = 1.0 / 60.0;
    std::set<int> pauses;
    // The final blink is left out: the run may have cut it short, and no pause follows it.
    for (std::size_t i = 0; i + 1 < blinks.size(); ++i) {
        // One frame is added because the difference counts gaps: 15 changing frames span 14 gaps,
        // 0.233 s, yet last 0.25 s.
        const double length = blinks[i].last - blinks[i].start + frame;
        EXPECT_GE(length, 0.25 - 1e-6);
        EXPECT_LE(length, 0.5 + frame);
        // The pause runs from the frame after the blink's last to the next start.
        const double pause = blinks[i + 1].start - blinks[i].last - frame;
        const int whole = static_cast<int>(std::lround(pause));
        EXPECT_NEAR(pause, whole, frame + 1e-6);
        pauses.insert(whole);
    }
    // All three lengths must turn up, so this depends on the seed and the run length as well as on
    // the allowed range.
    EXPECT_EQ(pauses, (std::set<int>{1, 2, 3}));
}

// ---- Following ----

TEST(NavMeshMover, KeepsTheAgentWalkingTowardTheMovingPointAndStopsTwoShort) {
    test::TestEngine e;
    app::RegisterAllTypes();
    // The floor's top lies at height 0 (centre -0.05 plus half of 0.1) and reaches 20 units each
    // way, so both goal positions are on it.
    e.LoadScene([&] {
        io::LoadSceneText(R"({"objects": [
            {"id": "floor", "name": "Floor", "position": [0, -0.05, 0], "components": [
              {"type": "BoxCollider", "_size": [40, 0.1, 40]}, {"type": "NavMeshWalkable"}]},
            {"id": "goal", "name": "Goal", "position": [10, 0, 0]},
            {"id": "f", "name": "Follower", "components": [
              {"type": "NavMeshAgent", "_stoppingDistance": 0.5},
              {"type": "NavMeshMover", "_navMeshAgent": "@f/NavMeshAgent", "_endPoint": "@goal"}]}]})",
                          "follow.json", test::SourceDir() + "/assets");
    });
    auto* agent = FindObjectOfType<engine::NavMeshAgent>();
    // The scene asked for 0.5, so the mover must have overridden it.
    EXPECT_FLOAT_EQ(agent->StoppingDistance(), 2.0f);
    SceneObject* goalObject = nullptr;
    for (const auto& root : SceneManager::ActiveScene().Roots())
        if (root->Name() == "Goal") goalObject = root.get();
    ASSERT_NE(goalObject, nullptr);
    e.Seconds(6);
    // Drops the height, so only the distance along the floor is judged.
    const auto flat = [](Vector3 v) { return Vector3(v.x, 0.0f, v.z); };
    EXPECT_NEAR(glm::distance(flat(agent->GetTransform().Position()), Vector3(10, 0, 0)), 2.0f, 0.05f);
    // Moved after the agent has come to rest, so it must set off again by itself. From about (8,
    // 0, 0) that is some 18.7 units, 16.7 of them to walk in 8 s.
    goalObject->GetTransform().SetPosition({-10, 0, 5});
    e.Seconds(8);
    EXPECT_NEAR(glm::distance(flat(agent->GetTransform().Position()), Vector3(-10, 0, 5)), 2.0f, 0.05f);
}

}  // namespace
}  // namespace tf
