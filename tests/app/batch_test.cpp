/*
 * Checks that running many matches as a batch gives what running them one by one would, and that
 * batches can be split, stored and joined again without changing the result. The tests go from
 * playing real matches, through splitting seeds into shards and reading report texts, to the
 * statistics of hand-made outcomes. Matches run either through RunBatch directly or through the
 * command line inside the test process, with its output caught in strings. Seeds are the thread
 * through all of it: a match is known by its seed, and shards, merges and gaps are expressed as
 * ranges of seeds.
 */
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <nlohmann/json.hpp>

#include "app/batch/batch.h"
#include "app/run/cli.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;

// A batch of `scene` from the shipped assets, each match `seconds` long from `seed` on, on a fixed date.
BatchOptions BatchOf(const char* scene, double seconds, std::uint64_t seed = 1) {
    // Only the settings of a single run are filled in; the tests set the number of matches and of
    // jobs themselves, since these decide what each one shows.
    BatchOptions b;
    b.sim.seconds = seconds;
    b.sim.seed = seed;
    b.sim.scene = scene;
    b.sim.assets = test::SourceDir() + "/assets";
    b.sim.date = "2026-01-05";
    return b;
}

// Plays four matches on two jobs, then the same seeds one at a time, and recomputes the statistics
// by hand. A match that depended on its neighbours or on the order of the threads would differ
// from its single run.
TEST(Batch, EachSeedPlaysAsItsSingleRunDoes) {
    BatchOptions b = BatchOf("Arena", 60.0, 7);
    b.matches = 4;
    b.jobs = 2;
    const BatchResult r = RunBatch(b);
    ASSERT_EQ(r.matches.size(), 4u);
    EXPECT_EQ(r.seeds, (std::vector<std::uint64_t>{7, 8, 9, 10}));

    // The process id keeps test processes running side by side out of each other's data, and each
    // single run below gets a folder of its own, so nothing one run stores can reach the next.
    const fs::path dir = fs::temp_directory_path() / ("tf_batch_single_" + std::to_string(::getpid()));
    std::vector<double> lengths;
    int wins = 0;
    std::map<std::string, std::int64_t> captures;
    for (std::size_t i = 0; i < 4; ++i) {
        // Copying the batch's own run settings leaves the seed, the data folder, the log and the
        // end condition as the only things set differently here.
        SimOptions o = b.sim;
        o.seed = r.seeds[i];
        o.dataDir = (dir / std::to_string(i)).string();
        o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
        // A batch ends a match with its level; a single run has to be told to, or it could play on
        // and sum up something else.
        o.untilMatchEnds = true;
        const MatchSummary single = RunSim(o).summary;
        EXPECT_EQ(FormatSummary(r.matches[i]), FormatSummary(single)) << "seed " << o.seed;
        lengths.push_back(single.length);
        // A bool added to an int counts 0 or 1, so an undecided match lowers the win rate just as
        // a lost one does.
        wins += single.decided && single.playerWon;
        for (const auto& t : single.teams) captures[t.team] += t.captures;
    }
    fs::remove_all(dir);
    // Sorting lets the lengths be read by rank: for four matches the median is the mean of the
    // second and third, at indices 1 and 2.
    std::sort(lengths.begin(), lengths.end());
    // The batch counts lengths to the frame, as its report writes them.
    EXPECT_NEAR(r.medianLength, (lengths[1] + lengths[2]) / 2.0, 1e-9);
    EXPECT_NEAR(r.p90Length, lengths[3], 1e-9);  // nearest rank: the 4th of 4
    EXPECT_DOUBLE_EQ(r.winRate, wins / 4.0);
    EXPECT_EQ(r.captures, captures);
    // Two empty maps would be equal too, so the comparison above proves something only if there
    // were captures at all.
    EXPECT_FALSE(captures.empty());
}

// A match of a batch is one level: the autopilot's NEXT after a win must not turn it into the next level's
// undecided opening.
TEST(Batch, AMatchEndsWithItsLevelAndCountsAsWon) {
    BatchOptions b = BatchOf("Level 2", 240.0);
    b.sim.autopilot = AutopilotSkill::Normal();
    b.matches = 2;
    b.jobs = 2;
    const BatchResult r = RunBatch(b);
    ASSERT_EQ(r.matches.size(), 2u);
    for (const MatchSummary& m : r.matches) {
        EXPECT_EQ(m.scene, "Level 2");
        EXPECT_TRUE(m.decided && m.playerWon) << FormatSummary(m);
        EXPECT_LT(m.gameSeconds, 240.0) << "the run goes on past the end of its match";
    }
    EXPECT_DOUBLE_EQ(r.winRate, 1.0);
}

// An error that is no SimError, escaping a match on its thread, reaches the caller of the batch (it
// ended the process).
TEST(Batch, AnErrorOnAMatchsThreadIsThrownToTheCaller) {
    BatchOptions b = BatchOf("Sandbox", 1.0);
    // One observer is shared by the matches through a plain pointer, so it has to outlive
    // RunBatch. It throws as a match starts, and with three matches on two jobs more than one
    // thread may do so.
    struct Faulty final : RunObserver {
        void Started(engine::Engine&) override { throw std::logic_error("a fault inside the match"); }
    } faulty;
    b.sim.observers.push_back(&faulty);
    b.matches = 3;
    b.jobs = 2;
    try {
        RunBatch(b);
        // Reached only when RunBatch returns normally; without this line a swallowed error would
        // let the test pass.
        ADD_FAILURE() << "the batch ended as if nothing happened";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "a fault inside the match");
    }
}


// Splits batches starting at seed 40 and joins the shards in order. For 10 matches in 3 shards the
// seeds must be 40 to 49, and sizes that differ by at most one can only be two shards of 3 and one
// of 4.
TEST(Batch, ShardsTileTheSeedsWithoutOverlapOrGap) {
    for (const auto& [matches, count] : {std::pair{10, 3}, {7, 7}, {1, 1}, {100, 8}, {5, 2}}) {
        std::vector<std::uint64_t> seeds;
        // The starting values are the wrong way round on purpose: no shard is larger than the
        // batch or smaller than 0, so the first shard replaces them.
        int smallest = matches, largest = 0;
        for (int i = 1; i <= count; ++i) {
            const SeedRange r = ShardSeeds(40, matches, {i, count});
            for (int k = 0; k < r.count; ++k) seeds.push_back(r.first + static_cast<std::uint64_t>(k));
            smallest = std::min(smallest, r.count);
            largest = std::max(largest, r.count);
        }
        // Comparing with the full run of seeds catches a gap, an overlap and a wrong order at
        // once, which comparing the counts alone would not.
        std::vector<std::uint64_t> all(static_cast<std::size_t>(matches));
        std::iota(all.begin(), all.end(), 40u);
        EXPECT_EQ(seeds, all) << matches << " in " << count;
        EXPECT_LE(largest - smallest, 1) << matches << " in " << count;
        EXPECT_GE(smallest, 1) << matches << " in " << count;
    }
}

TEST(Batch, ProgressShowsDoneRateAndTimeLeft) {
    struct Case {
        int done, total;
        double elapsed;
        int width;
        const char* text;
    };
    // Two of 8 in 4 s is 0.50 a second, so the 6 left need 12 s, and a quarter of the 40 cells is
    // filled. At 60 columns the bar shrinks to 18 cells, 5 of them filled. The time left is
    // rounded up: 700 matches at 30 a second take 23.3 s, shown as 24. With no time passed there
    // is no rate to show, and a finished batch has no time left.
    const Case cases[] = {
        {0, 8, 0.0, 80, "0/8 matches [........................................]"},
        {2, 8, 4.0, 80, "2/8 matches [##########..............................] 0.50 a second, 12 s left"},
        {8, 8, 2.0, 80, "8/8 matches [########################################] 4.00 a second"},
        {300, 1000, 10.0, 60, "300/1000 matches [#####.............] 30 a second, 24 s left"},
        {1, 1000, 10.0, 80, "1/1000 matches [.....................................] 0.10 a second, 2h46m left"},
        {1, 2, 1.0, 20, "1/2 matches  1.00 a "},  // too narrow for a bar: cut to the width
    };
    for (const Case& c : cases) {
        const std::string line = FormatBatchProgress(c.done, c.total, c.elapsed, c.width);
        EXPECT_EQ(line, c.text) << c.done << "/" << c.total;
        EXPECT_LE(line.size(), static_cast<std::size_t>(c.width));
    }
}

// A shard report as `sim --matches 2 --shard 1/2 --report` writes it, with `edit` applied to its text.
std::string ShardReport(const std::string& match = R"({"seed": 5, "scene": "Arena",
        "result": {"decided": true, "winner": "Red", "player_won": false}, "length": 41.25,
        "teams": [{"name": "Red", "captures": 9, "eliminated": false}]})",
                        const std::string& shard = R"({"index": 1, "count": 2})") {
    // The defaults describe a batch of 4 matches from seed 5 and the first of its 2 shards, so the
    // seeds 5 and 6 belong to it. Only one of them is listed, which the reader accepts. Both
    // parameters are pasted in as raw text, so a caller can also pass something that is no valid
    // match or shard.
    return R"({"schema": "tetherfront-batch-report/1", "options": {"version": "0.1.0", "seconds": 60.0},
        "batch": {"seed": 5, "matches": 4}, "shard": )" +
           shard + R"(, "matches": [)" + match + R"(], "statistics": {"matches": 1}})";
}

// First reads a sound report, then a table of reports with one thing wrong in each. The message
// has to name the place of the fault by its path in the document, such as
// matches[0].teams[0].captures.
TEST(BatchReport, EveryFieldIsReadForWhatItMeans) {
    BatchResult r;
    const BatchReportHead head = ReadBatchReport(ShardReport(), r);
    EXPECT_EQ(head.batchSeed, 5u);
    EXPECT_EQ(head.shard, (Shard{1, 2}));
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.seeds[0], 5u);
    EXPECT_EQ(r.matches[0].teams[0].captures, 9);

    const std::string team = R"({"name": "Red", "captures": 9, "eliminated": false})";
    // Builds a match from raw pieces of JSON, so that a case can spoil one field and keep the
    // others sound; otherwise the reader might refuse the text for another reason than the one
    // under test.
    auto match = [&](const std::string& result, const std::string& length, const std::string& teams,
                     const std::string& seed = "5") {
        return R"({"seed": )" + seed + R"(, "scene": "Arena", "result": )" + result + R"(, "length": )" +
               length + R"(, "teams": )" + teams + "}";
    };
    const std::string won = R"({"decided": true, "winner": "Red", "player_won": false})";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // Several limits come from the report itself: 61 s is too long because its options say 60,
    // seed 7 is foreign because shard 1/2 of 4 matches from seed 5 ends at 6, and a count of 5
    // shards exceeds the 4 matches. The bound on captures is the largest 32-bit int.
    const Case cases[] = {
        {"HugeCaptures",
         ShardReport(match(won, "1.0", R"([{"name": "Red", "captures": 1e300, "eliminated": false}])")),
         "matches[0].teams[0].captures: 1e+300 is not a number of captures (a whole number from 0 to "
         "2147483647)"},
        {"CapturesPastAnInt",
         ShardReport(match(won, "1.0", R"([{"name": "Red", "captures": 3000000000, "eliminated": false}])")),
         "matches[0].teams[0].captures: 3000000000 is not a number of captures"},
        {"NegativeSeed", ShardReport(match(won, "1.0", "[" + team + "]", "-1")),
         "matches[0].seed: -1 is not a seed (a whole number from 0 to 18446744073709551615)"},
        {"FractionalSeed", ShardReport(match(won, "1.0", "[" + team + "]", "5.5")),
         "matches[0].seed: 5.5 is not a seed"},
        {"TeamsAsAnObject", ShardReport(match(won, "1.0", team)),
         "matches[0].teams: an object is not a list"},
        {"NegativeLength", ShardReport(match(won, "-1", "[" + team + "]")),
         "matches[0].length: -1 is not a number of seconds"},
        {"LongerThanTheRun", ShardReport(match(won, "61", "[" + team + "]")),
         "matches[0].length: 61 is more than the run's 60 seconds"},
        {"WinnerOfAnUndecidedMatch",
         ShardReport(
             match(R"({"decided": false, "winner": "Red", "player_won": null})", "1.0", "[" + team + "]")),
         "matches[0].result.winner: \"Red\" is not null (the match is undecided)"},
        {"DecidedAsANumber",
         ShardReport(match(R"({"decided": 1, "winner": "Red", "player_won": false})", "1.0", "[]")),
         "matches[0].result.decided: 1 is not true or false"},
        {"SeedOfAnotherShard", ShardReport(match(won, "1.0", "[]", "7")),
         "matches[0].seed: 7 is not a seed of shard 1/2 (seeds 5..6)"},
        {"ShardPastItsCount", ShardReport(match(won, "1.0", "[]"), R"({"index": 3, "count": 2})"),
         "shard.index: 3 is not a shard of the count (a whole number from 1 to 2)"},
        {"MoreShardsThanMatches", ShardReport(match(won, "1.0", "[]"), R"({"index": 1, "count": 5})"),
         "shard.count: 5 is not a number of shards of the batch (a whole number from 1 to 4)"},
        {"MissingField", ShardReport(R"({"seed": 5, "scene": "Arena", "length": 1.0, "teams": []})"),
         "matches[0] has no \"result\""},
        {"DuplicateMember", ShardReport(R"({"seed": 5, "seed": 6})"), "the member \"seed\" appears twice"},
        // The copies and comparisons of a document recurse: nesting is refused while it is read.
        {"DeepOptions",
         R"({"schema": "tetherfront-batch-report/1", "options": {"x": )" + std::string(200000, '[') +
             std::string(200000, ']') + "}}",
         "nested deeper than the 16 levels of a report"},
        {"NotJson", ShardReport().substr(0, 80), "not JSON: "},
        {"AMatchThatIsANumber", ShardReport("7"), "matches[0]: 7 is not an object"},
        {"AMatchThatIsAList", ShardReport("[]"), "matches[0]: a list is not an object"},
        {"NotAReport", R"({"schema": "something else", "matches": [1]})", "not a batch report"},
    };
    for (const Case& c : cases) {
        // Only a std::runtime_error is caught, so another kind of exception, such as one from the
        // JSON library with a different base, would escape and fail the test.
        try {
            ReadBatchReport(c.text, r);
            ADD_FAILURE() << c.name << ": read";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.name;
        }
    }
}

// Each match holds the largest int of captures, so their sum of 4294967294 needs 64 bits; wrapped
// to 32 it would be -2, the very figure the stored statistics claim. The total must come from the
// matches. Those statistics are also nested 40 deep, beyond the 16 levels allowed elsewhere, and
// must not get the report refused.
TEST(BatchReport, TotalsPassingAnIntStayExactAndTheStatisticsAreMadeAgain) {
    const std::string big = R"({"name": "Red", "captures": 2147483647, "eliminated": false})";
    const std::string text = R"({"schema": "tetherfront-batch-report/1", "options": {"seconds": 60.0},
        "batch": {"seed": 1, "matches": 2}, "shard": null, "matches": [
        {"seed": 1, "scene": "A", "result": {"decided": false, "winner": null, "player_won": null}, "length": 60.0, "teams": [)" +
                             big + R"(]},
        {"seed": 2, "scene": "A", "result": {"decided": false, "winner": null, "player_won": null}, "length": 60.0, "teams": [)" +
                             big + R"(]}],
        "statistics": {"captures": {"Red": -2}, "nested": )" +
                             std::string(40, '[') + std::string(40, ']') + "}}";
    BatchResult r;
    ReadBatchReport(text, r);
    EXPECT_EQ(r.captures.at("Red"), 4294967294);
    EXPECT_THAT(FormatBatch(r), HasSubstr("team Red: 4294967294 captures, 2147483647.00 a match"));
}

TEST(BatchReport, ATextPastTheLimitIsRefusedUnread) {
    BatchResult r;
    // One byte over the limit, and nothing but spaces: a reader that parsed first would complain
    // of bad JSON instead, so the message shows that the size is checked before the text.
    const std::string text(kMaxBatchReportBytes + 1, ' ');
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the wording and throws again, which lets the outer
                // macro check the type and that anything was thrown at all.
                ReadBatchReport(text, r);
            } catch (const std::runtime_error& e) {
                EXPECT_THAT(e.what(), HasSubstr("more than the limit of 64 MiB for a report"));
                throw;
            }
        },
        std::runtime_error);
}

// Drives the command line in-process and keeps the reports in a folder that is made anew for each
// test and removed after it, so no test finds another's files.
class Shards : public ::testing::Test {
protected:
    Shards() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Shards() override { fs::remove_all(dir); }
    std::tuple<int, std::string, std::string> Run(std::vector<std::string> args) const {
        std::ostringstream out, err;
        const int code = RunCommandLine(std::move(args), out, err);
        return {code, out.str(), err.str()};
    }
    // The arguments of a batch of four Arena matches, by default seeds 7 to 10, so that shard 1/2
    // holds 7 and 8 and shard 2/2 holds 9 and 10. The seed is passed as text, which lets a test
    // give one at the very top of the 64-bit range.
    std::vector<std::string> Sim(const std::string& seconds, std::vector<std::string> extra,
                                 const std::string& seed = "7") const {
        std::vector<std::string> args = {"sim",  "--quiet",  "--scene", "Arena",      "--seconds", seconds,
                                         "--seed", seed,      "--date",  "2026-01-05", "--assets",  test::SourceDir() + "/assets",
                                         "--matches", "4", "--jobs", "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::string File(const std::string& name) const { return (dir / name).string(); }
    // A file that is absent or not JSON makes the parser throw, which fails the test at this
    // point.
    static nlohmann::json Read(const std::string& file) {
        std::ifstream in(file);
        return nlohmann::json::parse(in);
    }
    // The initializer runs before the constructor's body, which already needs the path.
    const fs::path dir = fs::temp_directory_path() / ("tf_shards_" + std::to_string(::getpid()));
};

// Runs one batch whole and again as two shards, then expects the merged shards to match the whole
// in printed text, warnings and report. Afterwards it feeds merge reports that do not belong
// together.
TEST_F(Shards, MergedShardsGiveTheWholeBatchsReport) {
    const auto [code, whole, wholeErr] = Run(Sim("20", {"--report", File("whole.json")}));
    ASSERT_EQ(code, 0) << wholeErr;
    for (const char* shard : {"1/2", "2/2"}) {
        // The first character of the shard names the file: 1/2 writes part1.json and 2/2 writes
        // part2.json.
        const auto [c, out, err] = Run(Sim("20", {"--shard", shard, "--report", File(std::string("part") + shard[0] + ".json")}));
        ASSERT_EQ(c, 0) << err;
    }
    const nlohmann::json first = Read(File("part1.json"));
    EXPECT_EQ(first["shard"], (nlohmann::json{{"index", 1}, {"count", 2}}));
    EXPECT_EQ(first["matches"].size(), 2u);
    EXPECT_EQ(first["matches"][1]["seed"], 8);

    // The second shard is named first on purpose: the merged report must follow the seeds, not the
    // order of the files.
    const auto [code2, merged, mergedErr] =
        Run({"merge", File("part2.json"), File("part1.json"), "--report", File("merged.json")});
    ASSERT_EQ(code2, 0) << mergedErr;
    EXPECT_EQ(merged, whole);
    // Twenty seconds of Arena decide nothing: the merge warns as the whole batch does.
    EXPECT_THAT(wholeErr, HasSubstr("4 of the 4 matches are undecided after 20.000 s"));
    EXPECT_EQ(mergedErr, wholeErr);
    const nlohmann::json w = Read(File("whole.json"));
    EXPECT_EQ(Read(File("merged.json")), w);
    EXPECT_EQ(w["schema"], "tetherfront-batch-report/2");
    EXPECT_EQ(w["batch"], (nlohmann::json{{"seed", 7}, {"matches", 4}}));
    ASSERT_EQ(w["matches"].size(), 4u);
    // Counts the captures again from the matches in the report, so the statistics are held against
    // the data they are written beside.
    std::map<std::string, int> captures;
    for (const auto& m : w["matches"])
        for (const auto& t : m["teams"]) captures[t["name"]] += t["captures"].get<int>();
    EXPECT_EQ(w["statistics"]["captures"], nlohmann::json(captures));
    EXPECT_THAT(whole, HasSubstr("matches 4, seeds 7..10"));

    // What merge refuses or warns of.
    ASSERT_EQ(std::get<0>(Run(Sim("10", {"--shard", "2/2", "--report", File("short.json")}))), 0);
    // This report, like the short one, holds seeds 9 and 10, which do not clash with those of
    // part1.json. Merging can therefore fail only over the differing options.
    ASSERT_EQ(std::get<0>(Run(Sim("20", {"--shard", "2/2", "--skill", "weak", "--report", File("weak.json")}))), 0);
    {
        // The temporary stream is closed at the end of its statement, so the text is on disk
        // before merge opens the file.
        std::ofstream(File("broken.json")) << "{\"schema\": \"tetherfront-batch-report/1\", \"options\": {}}";
    }
    struct Case {
        std::vector<std::string> files;
        int code;
        std::string message;
    };
    // Code 1 means the reports cannot be joined, for a seed held twice, options that differ or a
    // file that cannot be used. Code 3 means they were joined but seeds are missing; --allow-gaps
    // turns that into 0 and still prints the warning.
    const Case cases[] = {
        {{"part1.json", "part1.json"}, 1, "merge: " + File("part1.json") + " and " + File("part1.json") + " both hold seed 7"},
        {{"part1.json", "whole.json"}, 1, " both hold seed 7"},
        {{"part1.json", "short.json"}, 1,
         "merge: " + File("part1.json") + " and " + File("short.json") + " are of different runs (seconds 20.0 against 10.0)"},
        {{"part1.json", "weak.json"}, 1, "are of different runs (autopilot {\"reaction\":0.35"},
        {{"part1.json", "broken.json"}, 1, "merge: " + File("broken.json") + ": the report has no \"batch\""},
        {{"part2.json"}, 3, "merge: 2 of the batch's 4 matches are in no report (seeds 7..8)"},
        {{"part2.json", "--allow-gaps"}, 0, "merge: 2 of the batch's 4 matches are in no report (seeds 7..8)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"merge"};
        for (const auto& f : c.files) args.push_back(f.starts_with("--") ? f : File(f));
        const auto [mc, out, err] = Run(args);
        EXPECT_EQ(mc, c.code) << err;
        EXPECT_THAT(err, HasSubstr(c.message));
    }
}

// The exit code of 3 does not keep the report from being written. Its gaps are a list of pairs
// with both ends included, so [7, 8] stands for two missing seeds.
TEST_F(Shards, AMergeWithGapsSaysWhichSeedsAreMissing) {
    ASSERT_EQ(std::get<0>(Run(Sim("20", {"--shard", "2/2", "--report", File("part2.json")}))), 0);
    const auto [code, out, err] = Run({"merge", File("part2.json"), "--report", File("merged.json")});
    EXPECT_EQ(code, 3) << err;
    EXPECT_THAT(out, HasSubstr("matches 2, seeds 9..10"));
    EXPECT_EQ(Read(File("merged.json"))["missing_seeds"], nlohmann::json::parse("[[7, 8]]"));
}

TEST_F(Shards, ABadShardIsRefusedSayingWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
        std::string seed = "7";
    };
    // The last case leaves the shard out and starts one below the largest 64-bit seed: only two
    // seeds remain there, and four matches would wrap round to 0.
    const Case cases[] = {
        {{"--shard", "0/3"}, "0/3: the shard must be one from 1 to 3"},
        {{"--shard", "4/3"}, "4/3: the shard must be one from 1 to 3"},
        {{"--shard", "1/0"}, "1/0: the number of shards must be at least 1"},
        {{"--shard", "two"}, "\"two\" is not I/N"},
        {{"--shard", "5/5"}, "--shard 5/5: 5 shards of 4 matches would leave some with none"},
        {{}, "--matches 4 from --seed 18446744073709551614 would go past the largest seed", "18446744073709551614"},
    };
    for (const Case& c : cases) {
        const auto [code, out, err] = Run(Sim("1", c.args, c.seed));
        EXPECT_EQ(code, 2) << c.message;
        EXPECT_THAT(err, HasSubstr(c.message));
    }
    const auto [code, out, err] = Run({"sim", "--shard", "1/2"});
    EXPECT_EQ(code, 2);
    EXPECT_THAT(err, HasSubstr("--shard requires --matches"));
}


// A null winner makes the match undecided. The three teams are the same every time, so a team that
// never wins, such as Green, is still known to the statistics and can be listed with 0 wins.
MatchSummary Outcome(const char* winner, bool playerWon, double length) {
    MatchSummary m;
    m.scene = "Arena";
    m.hasMatch = true;
    m.decided = winner != nullptr;
    m.winner = winner ? winner : "";
    m.playerWon = playerWon;
    m.length = length;
    m.teams = {{"Blue", 1, false}, {"Red", 2, false}, {"Green", 0, true}};
    return m;
}

// Ten matches: Blue (the player's side) wins 3, Red 6, one undecided; six of them are Red after the very
// same frame, one Red a frame later.
BatchResult ConstructedBatch() {
    BatchResult b;
    for (int i = 0; i < 6; ++i) b.matches.push_back(Outcome("Red", false, 41.25));
    // At this point the last match is the sixth Red, which moves by one frame of a sixtieth of a
    // second and so becomes an outcome of its own.
    b.matches.back().length = 41.25 + 1.0 / 60.0;
    b.matches.push_back(Outcome("Blue", true, 30.0));
    b.matches.push_back(Outcome("Blue", true, 30.0 + 1e-9));  // the same frame
    b.matches.push_back(Outcome("Blue", true, 50.0));
    b.matches.push_back(Outcome(nullptr, false, 60.0));
    for (std::uint64_t s = 1; s <= b.matches.size(); ++s) b.seeds.push_back(s);
    // The statistics are worked out from the matches, so this has to come after the last of them
    // is added. Tests that change a match call it again.
    Tally(b);
    return b;
}

TEST(BatchTally, WinsPerTeamWithIntervalsAndDistinctOutcomes) {
    const BatchResult b = ConstructedBatch();
    EXPECT_EQ(b.playerWins, 3);
    EXPECT_DOUBLE_EQ(b.winRate, 0.3);
    EXPECT_EQ(b.undecided, 1);
    EXPECT_EQ(b.wins, (std::map<std::string, int>{{"Blue", 3}, {"Green", 0}, {"Red", 6}}));
    // Red 5 at 41.25, Red 1 at 41.27, Blue 2 at 30, Blue 1 at 50, undecided 1.
    EXPECT_EQ(b.distinctOutcomes, 5);
    EXPECT_EQ(b.commonestCount, 5);
    EXPECT_EQ(b.commonestWinner, "Red");
    EXPECT_NEAR(b.commonestLength, 41.25, 1e-9);
    EXPECT_TRUE(b.warnings.empty()) << "5 of 10 is not more than half";

    const std::string text = FormatBatch(b);
    // The figures are those of a 95% Wilson score interval. For 3 of 10 it runs from 0.108 to
    // 0.603, not evenly around 0.3, and unlike the simple normal interval it keeps a width at 0
    // wins: Green's reaches 27.8%.
    EXPECT_THAT(text, HasSubstr("win rate: 30.0% (95% interval 10.8-60.3%), 3 of 10 won by the player's side"));
    EXPECT_THAT(text, HasSubstr("team Red wins: 6 (60.0%, 95% interval 31.3-83.2%)"));
    EXPECT_THAT(text, HasSubstr("team Green wins: 0 (0.0%, 95% interval 0.0-27.8%)"));
    EXPECT_THAT(text, HasSubstr("undecided: 1"));
    EXPECT_THAT(text, HasSubstr("distinct outcomes: 5 (the commonest, Red wins after 41.250 s, in 5 of 10)"));

    BatchOptions o;
    o.matches = 10;
    // The report gives shares and intervals as fractions, where the printed text gives
    // percentages.
    const nlohmann::ordered_json stats = BatchReport(o, b)["statistics"];
    EXPECT_EQ(stats["wins"]["Red"]["count"], 6);
    EXPECT_DOUBLE_EQ(stats["wins"]["Red"]["share"].get<double>(), 0.6);
    EXPECT_NEAR(stats["win_rate_interval"][0].get<double>(), 0.1078, 1e-4);
    EXPECT_NEAR(stats["win_rate_interval"][1].get<double>(), 0.6032, 1e-4);
    EXPECT_EQ(stats["undecided"], 1);
    EXPECT_EQ(stats["distinct_outcomes"], 5);
    EXPECT_EQ(stats["commonest_outcome"]["count"], 5);
}

TEST(BatchTally, MostlyIdenticalOutcomesAreWarnedOf) {
    BatchResult b = ConstructedBatch();
    // Index 6 is the first Blue win. Made a Red win at 41.25 s, it joins the five already there: 6
    // of 10 is more than half, where 5 was not.
    b.matches[6].winner = "Red";
    b.matches[6].playerWon = false;
    b.matches[6].length = 41.25;  // a sixth Red at 41.25 of ten
    Tally(b);
    ASSERT_EQ(b.warnings.size(), 1u);
    EXPECT_THAT(b.warnings[0], HasSubstr("6 of the 10 matches have one outcome (Red wins after 41.250 s)"));

    // The six replaced matches and the undecided one at index 9 make seven. They share one outcome
    // as well, yet a single warning is expected, the one about time. That the earlier warning is
    // gone shows that tallying again replaces the list.
    for (std::size_t i = 0; i < 6; ++i) b.matches[i] = Outcome(nullptr, false, 60.0);  // with the tenth: 7 out of time
    Tally(b);
    ASSERT_EQ(b.warnings.size(), 1u);
    EXPECT_THAT(b.warnings[0], HasSubstr("7 of the 10 matches are undecided after 60.000 s: they tell nothing of who "
                                         "wins; give them more time (--seconds)"));

    BatchResult one;  // a single match is no batch of identical ones
    one.matches.push_back(Outcome("Red", false, 10.0));
    Tally(one);
    EXPECT_TRUE(one.warnings.empty());
}


// A TERM during the first match: it finishes, no other starts, and the report says it stopped.
TEST(Batch, ASignalStopsTheBatchKeepingTheMatchesThatFinished) {
    BatchOptions b = BatchOf("Arena", 5.0, 3);
    struct RaiseOnce final : RunObserver {
        // The observer is told of each match that starts; the exchange lets only the first call
        // raise the signal, even if calls came from several threads.
        std::atomic<bool> raised = false;
        void Started(engine::Engine&) override {
            // The signal is handled before raise returns, so the stop is already asked for when
            // the match begins to play.
            if (!raised.exchange(true)) std::raise(SIGTERM);
        }
    } raise;
    b.sim.observers.push_back(&raise);
    b.matches = 6;
    // With one job exactly one match is under way when the signal comes; with more, others could
    // have started and would be finished too, and the count below would vary.
    b.jobs = 1;
    // Without this the signal would keep its default action and end the test process.
    b.stopOnSignals = true;
    const BatchResult r = RunBatch(b);
    EXPECT_EQ(r.stopSignal, SIGTERM);
    ASSERT_EQ(r.matches.size(), 1u);
    EXPECT_EQ(r.seeds, std::vector<std::uint64_t>{3});
    EXPECT_NEAR(r.matches[0].length, 5.0, 1e-9) << "the match under way plays to its end";
    const nlohmann::ordered_json report = BatchReport(b, r);
    EXPECT_EQ(report["stopped"], true);
    EXPECT_EQ(report["matches"].size(), 1u);
    // The batch keeps the number of matches asked for, so a reader can tell from the report that
    // five of the six were not played.
    EXPECT_EQ(report["batch"]["matches"], 6);
    EXPECT_THAT(FormatBatch(r), ::testing::HasSubstr("matches 1 (stopped: the matches that finished), seeds 3..3"));
    // std::signal returns the handler it replaces, so this reads what RunBatch left in place.
    EXPECT_EQ(std::signal(SIGTERM, SIG_DFL), SIG_DFL) << "the handler before is put back";
}

}  // namespace
}  // namespace tf::app
