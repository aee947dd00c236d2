/*
 * Checks what watches a running match and the soak runs that report on it. The invariant tests
 * bring up a scene, disturb buildings, ropes or positions by hand and read what
 * CheckMatchInvariants returns. The stall watch keeps state between calls, so it is asked after
 * every frame, while the state hash is compared across engines started afresh. RunSoak is called
 * directly, alone and on two threads, and the last tests drive the whole command through
 * RunCommandLine with files in a temporary directory.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>

#include "app/run/cli.h"
#include "app/tools/soak.h"
#include "app/run/types.h"
#include "match/building.h"
#include "match/match_engine.h"
#include "match/team.h"
#include "platform/io/loader.h"
#include "ropes/rope.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
using ::testing::HasSubstr;

void LoadSandbox(test::TestEngine& e) {
    RegisterAllTypes();
    e.LoadScene([] {
        engine::io::LoadSceneFile(test::SourceDir() + "/assets/scenes/Sandbox.json", test::SourceDir() + "/assets");
    });
}

// Gives the first match in the order the search returns, or null when there is none. Some callers
// use the result unchecked and so rely on the Sandbox having a neutral building.
Building* FindBuilding(bool neutral) {
    for (Building* b : FindObjectsOfType<Building>())
        if (b->IsBuildingNeutral() == neutral) return b;
    return nullptr;
}

// Never finishes, so a routine started with it still counts as running at the next check. The wait
// hands control back on each turn; without it the loop would hang the test.
engine::Routine Forever() {
    for (;;) co_await engine::WaitForSeconds{1.0f};
}

TEST(MatchInvariants, HoldInTheSandboxAndCatchWhatBreaksThem) {
    test::TestEngine e;
    LoadSandbox(e);
    e.Seconds(10.0);
    EXPECT_TRUE(CheckMatchInvariants(*e).empty());

    Building* neutral = FindBuilding(true);
    Building* held = FindBuilding(false);
    ASSERT_TRUE(neutral && held);
    Team* team = held->CapturingSystem().CurrentTeam();
    ASSERT_TRUE(team);
    // Set-up bypasses every check: points past the maximum, and a team without production.
    held->CapturingSystem().Init(team, 99);
    // Ten points are within the range, so this building breaks only the production rule, and the
    // other only the points rule. That is why exactly two reports are expected below.
    neutral->CapturingSystem().Init(team, 10);
    const auto broken = CheckMatchInvariants(*e);
    ASSERT_EQ(broken.size(), 2u);
    // The two reports are joined because the test does not fix which building is reported first.
    EXPECT_THAT(broken[0] + broken[1], HasSubstr("has 99 points, outside 0..60"));
    EXPECT_THAT(broken[0] + broken[1], HasSubstr("has a team but is not producing"));
    EXPECT_THAT(broken[0], HasSubstr("frame "));

    // A second production beside the first.
    held->CapturingSystem().Init(team, 10);
    // The points are back in range and the building's own production still runs, so this routine
    // makes two.
    held->StartRoutine(Forever());
    const auto twice = CheckMatchInvariants(*e);
    // Contains rather than an exact list: the neutral building was given a team above and has not
    // been put right.
    EXPECT_THAT(twice, ::testing::Contains(HasSubstr("runs 2 routines, more than its one production")));
}

TEST(MatchInvariants, ABrokenRopeMayStayListedWithoutASocketWhileItDisappears) {
    test::MatchEngine e;
    e.LoadFile("neutral_production.json");
    Building* b = test::Named<Building>("N");
    ASSERT_TRUE(b);
    Rope* rope = test::MakeRope(test::Named<Team>("Red"));
    // Puts the rope on the building's list without plugging it into a socket, which is the
    // mismatch the check reports first.
    b->AddSetedRope(rope);
    EXPECT_THAT(
        CheckMatchInvariants(*e),
        ::testing::Contains(HasSubstr("lists rope \"Rope\" as plugged, but no socket of it holds the rope")));
    rope->Disconnect(true);  // broken: listed until its disappearance ends
    ASSERT_TRUE(rope->IsDisappearing());
    // The list entry that was reported above is now accepted, because the rope is disappearing.
    EXPECT_THAT(CheckMatchInvariants(*e), ::testing::IsEmpty());
}

TEST(MatchInvariants, ThePlayerBreakingAnEnemyRopeWhileCarryingHisOwnBreaksNone) {
    // A Level 5 wander in which the player, carrying his own rope, breaks Yellow's at 27.3 s; the broken
    // rope stays listed without a socket for its 4.5 s disappearance.
    SoakOptions o;
    o.sim.scene = "Level 5";
    o.sim.seed = 116;
    // The break at 27.3 s plus 4.5 s of disappearance ends at 31.8 s, so 33 s covers all of it and
    // a little play afterwards.
    o.sim.seconds = 33.0;
    o.sim.assets = test::SourceDir() + "/assets";
    o.sim.dataInMemory = true;
    o.sim.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    o.wanderSeed = 116;
    const SoakResult r = RunSoak(o);
    // 33 s at 60 frames a second, with every frame checked.
    EXPECT_EQ(r.framesChecked, 1980);
    // The first report is printed only if there is one, as front() must not be called on an empty
    // vector.
    EXPECT_EQ(r.brokenCount, 0) << (r.broken.empty() ? "" : r.broken.front());
}

// Each soak keeps its options and results to itself: two on two threads give what each gives alone.
TEST(Soak, TwoSoaksSideBySideEachGetTheirOwnResult) {
    auto options = [](const char* scene, std::uint64_t seed) {
        SoakOptions o;
        o.sim.scene = scene;
        o.sim.seed = seed;
        // Different lengths give the two runs different frame counts, so swapped results would
        // show.
        o.sim.seconds = seed == 1 ? 4.0 : 6.0;
        o.sim.assets = test::SourceDir() + "/assets";
        o.sim.dataInMemory = true;
        o.sim.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
        o.wanderSeed = seed;
        return o;
    };
    const SoakOptions a = options("Sandbox", 1), b = options("Arena", 2);
    // The references are taken one after the other, before any thread starts.
    const SoakResult aloneA = RunSoak(a), aloneB = RunSoak(b);
    // Repeated because threads interleave differently each time, and one good round could be luck.
    for (int round = 0; round < 3; ++round) {
        SoakResult sideA, sideB;
        // Each thread writes only its own result, and both are joined before the results are read.
        std::thread first([&] { sideA = RunSoak(a); });
        std::thread second([&] { sideB = RunSoak(b); });
        first.join();
        second.join();
        EXPECT_EQ(sideA.framesChecked, aloneA.framesChecked);
        EXPECT_EQ(sideA.finalHash, aloneA.finalHash);
        EXPECT_EQ(sideB.framesChecked, aloneB.framesChecked);
        EXPECT_EQ(sideB.finalHash, aloneB.finalHash);
    }
    // 4 s and 6 s at 60 frames a second. Fixed counts also rule out two empty runs agreeing with
    // each other.
    EXPECT_EQ(aloneA.framesChecked, 240);
    EXPECT_EQ(aloneB.framesChecked, 360);
}

TEST(MatchInvariants, APlaceThatIsNoneOrOutOfTheWorldIsBroken) {
    test::TestEngine e;
    LoadSandbox(e);
    e.Seconds(1.0);
    Transform& t = FindBuilding(true)->GetTransform();
    const Vector3 at = t.LocalPosition();
    for (const Vector3 p : {Vector3(std::nanf(""), 0.0f, 0.0f), Vector3(0.0f, -20000.0f, 0.0f)}) {
        t.SetLocalPositionAndRotation(p, t.LocalRotation());
        const auto broken = CheckMatchInvariants(*e);
        ASSERT_FALSE(broken.empty());
        // The case is told by isnan, since a NaN compares unequal even to itself.
        EXPECT_THAT(broken.front(), HasSubstr(std::isnan(p.x) ? "is at (nan, 0, 0), not a place"
                                                              : "is at (0, -20000, 0), out of the world"));
    }
    // Back in its old place the building draws no report, so the position alone caused the ones
    // above.
    t.SetLocalPositionAndRotation(at, t.LocalRotation());
    EXPECT_THAT(CheckMatchInvariants(*e), ::testing::IsEmpty());
}

TEST(MatchStallWatch, SaysOnceThatAnUndecidedMatchHasStoppedChanging) {
    test::MatchEngine e;
    e.LoadFile("neutral_production.json");  // a neutral building and nobody: nothing ever changes
    Transform& t = test::Named<Building>("N")->GetTransform();
    MatchStallWatch watch;
    std::vector<std::string> said;
    // Steps one frame at a time and asks the watch after each, keeping whatever it says.
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            e.Frames(1);
            if (auto s = watch.Check(*e)) said.push_back(*s);
        }
    };
    run(60 * 20);
    t.SetLocalPositionAndRotation(t.LocalPosition() + Vector3(0.0f, 1.0f, 0.0f),
                                  t.LocalRotation());  // a change
    // This ends 40 s into the match but only 20 s after the move. Had the move not restarted the
    // count, the watch would have spoken at 30 s.
    run(60 * 20);
    EXPECT_THAT(said, ::testing::IsEmpty());
    // The unchanged time now grows from 20 s to 40 s, passing the 30 s limit once.
    run(60 * 20);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_THAT(said[0], HasSubstr("the match has not changed for 30 s of game time and is undecided"));
    run(60 * 30);
    EXPECT_EQ(said.size(), 1u);  // once, not every frame after
}

TEST(MatchStateHash, SameMatchSameHashAndAMovedObjectChangesIt) {
    // Returns four hashes from a fresh engine: after 1, 2 and 3 s, then one more with no frame in
    // between, so a nudge is the only thing that can set the last one apart.
    auto hashesOf = [](std::uint64_t seed, bool nudge) {
        test::TestEngine e(seed);
        LoadSandbox(e);
        std::vector<std::uint64_t> hashes;
        for (int i = 0; i < 3; ++i) {
            e.Seconds(1.0);
            hashes.push_back(MatchStateHash(*e));
        }
        if (nudge) {
            Transform& t = FindBuilding(true)->GetTransform();
            t.SetLocalPositionAndRotation(t.LocalPosition() + Vector3(0.0f, 1e-3f, 0.0f), t.LocalRotation());
        }
        hashes.push_back(MatchStateHash(*e));
        return hashes;
    };
    const auto a = hashesOf(1, false);
    EXPECT_EQ(hashesOf(1, false), a);
    const auto moved = hashesOf(1, true);
    // The three hashes before the nudge must still agree; only the fourth may differ.
    EXPECT_EQ(std::vector(moved.begin(), moved.end() - 1), std::vector(a.begin(), a.end() - 1));
    EXPECT_NE(moved.back(), a.back());
    EXPECT_NE(a[0], a[1]);  // time alone moves it
}

// The command itself: its summary line, its exit status and its hash file.
class SoakCommand : public ::testing::Test {
protected:
    // dir is declared last in the class, but its initializer still runs before this body.
    SoakCommand() { std::filesystem::create_directories(dir); }
    ~SoakCommand() override { std::filesystem::remove_all(dir); }
    struct Result {
        int code;
        std::string out, err;
    };
    // Extra arguments follow the common ones. Runs within one test share the same data directory,
    // which goes away with the fixture.
    Result Run(std::vector<std::string> extra, const std::string& scene = "Sandbox") const {
        std::vector<std::string> args = {"soak",   "--assets", test::SourceDir() + "/assets", "--scene", scene,
                                         "--quiet", "--data-dir", (dir / "data").string(), "--date", "2026-01-05"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::ostringstream out, err;
        const int code = RunCommandLine(args, out, err);
        return {code, out.str(), err.str()};
    }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // A file that cannot be opened reads as an empty string, so callers also check the line count
    // or the exact text.
    std::string Read(const std::string& name) const {
        std::ifstream in(dir / name);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tf_soak_command_" + std::to_string(::getpid()));
};

TEST_F(SoakCommand, AWatchedWanderSaysItsFinalHashAndWritesEveryFramesHash) {
    const std::string file = (dir / "a.hashes").string();
    const Result r = Run({"--seconds", "2", "--wander", "3", "--hashes", file});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::smatch m;
    // regex_match has to cover the whole output, so any line besides the summary fails the test.
    ASSERT_TRUE(std::regex_match(r.out, m, std::regex("frames 120, game seconds 2\\.000, wall seconds [0-9.]+, final hash "
                                                      "([0-9a-f]{16}), invariants checked in 120 frames, broken 0\n")))
        << r.out;
    const auto lines = Lines(Read("a.hashes"));
    ASSERT_EQ(lines.size(), 120u);
    // Frames are numbered from 1, so index 0 must hold frame 1.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(std::to_string(i + 1) + " [0-9a-f]{16}"))) << lines[i];
    // The last line of the file must carry the same hash as the summary, captured in m[1].
    EXPECT_EQ(lines.back(), "120 " + m[1].str());

    // The same seeds give the same frames; another wander seed steers another way.
    ASSERT_EQ(Run({"--seconds", "2", "--wander", "3", "--hashes", (dir / "b.hashes").string()}).code, 0);
    EXPECT_EQ(Read("b.hashes"), Read("a.hashes"));
    ASSERT_EQ(Run({"--seconds", "2", "--wander", "4", "--hashes", (dir / "c.hashes").string()}).code, 0);
    const auto other = Lines(Read("c.hashes"));
    ASSERT_EQ(other.size(), 120u);
    // Only the last frames are compared, as the two wanders may well agree early on.
    EXPECT_NE(other.back(), lines.back());
}

// A building set past its maximum breaks an invariant from the first frame: exit 3, the first 20 broken
// ones named on standard error, all of them counted.
TEST_F(SoakCommand, ABrokenInvariantExitsWith3AndNamesFrameAndObject) {
    const Result r = Run({"--seconds", "1", "--set", "Middle/Building._initialPoints=80"});
    EXPECT_EQ(r.code, 3);
    const auto err = Lines(r.err);
    // One report per frame fills the 20 lines with frames 1 to 20, though the run goes on to frame
    // 60.
    ASSERT_EQ(err.size(), 20u) << r.err;
    EXPECT_EQ(err.front(), "broken: frame 1: building \"Middle\" has 80 points, outside 0..60");
    EXPECT_EQ(err.back(), "broken: frame 20: building \"Middle\" has 80 points, outside 0..60");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("invariants checked in 60 frames, broken ([0-9]+)\n$"))) << r.out;
    // The total goes on counting past the 20 reports that are named.
    EXPECT_GT(std::stoi(m[1]), 20);
}

// A soak that cannot start says why with the status of a bad argument and leaves the hash file as it was.
TEST_F(SoakCommand, ARunThatCannotStartLeavesTheHashFileAsItWas) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the command starts.
    std::ofstream(dir / "old.hashes") << "1 0123456789abcdef\n";
    const Result r = Run({"--hashes", (dir / "old.hashes").string()}, "Nowhere");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("--scene: \"Nowhere\" is not a scene of the build list"));
    // Opening the file for writing would have emptied it, so this holds only if the scene is
    // refused before the hash file is opened that way.
    EXPECT_EQ(Read("old.hashes"), "1 0123456789abcdef\n");
}

}  // namespace
}  // namespace tf::app
