/*
 * Checks how the analytics service carries a record from report to disk. Events and profiles wait
 * in a buffer until a flush, or the engine's quit, appends them to the output as one JSON object
 * per line. The output comes from the configured data directory or from SetOutput; with neither, a
 * flush only moves records to the delivered list. The tests read the file back through Lines and
 * compare it with what Buffered and Delivered say, so order, escaping and number types are judged
 * from the written bytes.
 */
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/services/services.h"
#include "support/test_engine.h"
#include "temp_dir.h"

namespace tf::engine {
namespace {

using namespace date::literals;

// Parses each line by itself, so a record broken over two lines makes parse throw and the test
// fail. The ordered JSON type keeps members in file order, which Keys depends on.
std::vector<nlohmann::ordered_json> Lines(const std::filesystem::path& file) {
    std::vector<nlohmann::ordered_json> out;
    std::istringstream in(test::ReadFile(file));
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::ordered_json::parse(line));
    return out;
}

// Gives member names in the order they were written; a plain nlohmann::json would sort them and
// hide a change of order.
std::vector<std::string> Keys(const nlohmann::ordered_json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
}

TEST(Analytics, LinesAppearOnlyAfterAFlushInOrderWithTheProfileId) {
    test::TempDir dir;
    test::TestEngine engine;
    ConfigureServices(*engine, {.dataDir = dir.Path(), .today = 2024_y / date::May / 7});
    auto& a = engine->Get<AnalyticsService>();
    const auto file = dir / "analytics.jsonl";

    engine.Seconds(1.5);
    a.SetProfileId("abc123xyz0");
    a.ReportEvent("level_start", {{"level_number", 3},
                                  {"level_name", std::string("Level 3")},
                                  {"level_count", 7},
                                  {"level_random", 0},
                                  {"level_Loop", 1}});
    UserProfile p;
    // Two changes to one counter add up: 3 here and 2 below must arrive as 5 in a single profile
    // record.
    p.ApplyCustomCounter("sessions_count", 3);
    p.ApplyCustomAttribute("reg_day", "07/05/2024");
    p.ApplyCustomCounter("sessions_count", 2);
    a.ReportProfile(p);
    // Reporting must not even create the file; both records exist only in memory at this point.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(a.Buffered().size(), 2u);

    ASSERT_TRUE(a.Flush());
    auto lines = Lines(file);
    ASSERT_EQ(lines.size(), 2u);
    const auto& e = lines[0];
    EXPECT_EQ(e["type"], "event");
    EXPECT_EQ(e["name"], "level_start");
    EXPECT_EQ(e["profile_id"], "abc123xyz0");
    EXPECT_DOUBLE_EQ(e["time"].get<double>(), engine->Now());
    EXPECT_EQ(e["date"], "2024-05-07");
    EXPECT_EQ(Keys(e["params"]), (std::vector<std::string>{"level_number", "level_name", "level_count",
                                                           "level_random", "level_Loop"}));
    EXPECT_EQ(e["params"]["level_random"], 0);  // an integer, not a boolean
    EXPECT_TRUE(e["params"]["level_random"].is_number_integer());
    EXPECT_EQ(e["params"]["level_name"], "Level 3");
    const auto& pr = lines[1];
    EXPECT_EQ(pr["type"], "profile");
    EXPECT_EQ(pr["profile_id"], "abc123xyz0");
    EXPECT_EQ(pr["counters"]["sessions_count"], 5);
    EXPECT_EQ(pr["attributes"]["reg_day"], "07/05/2024");
    EXPECT_TRUE(a.Buffered().empty());
    EXPECT_EQ(a.Delivered().size(), 2u);

    a.SetProfileId("other");
    a.ReportEvent("game_start", {{"count", 1}});
    EXPECT_EQ(Lines(file).size(), 2u);
    ASSERT_TRUE(a.Flush());
    // Assigning to lines destroys the elements that e and pr refer to, so neither may be used from
    // here on.
    lines = Lines(file);
    ASSERT_EQ(lines.size(), 3u);  // appended, earlier lines kept
    EXPECT_EQ(lines[2]["profile_id"], "other");
    EXPECT_EQ(lines[0]["profile_id"], "abc123xyz0");
}

TEST(Analytics, ARunThatSaysItsSeedStampsEveryLaterRecordWithIt) {
    test::TempDir dir;
    test::TestEngine engine;
    ConfigureServices(*engine, {.dataDir = dir.Path(), .today = 2024_y / date::May / 7});
    auto& a = engine->Get<AnalyticsService>();
    a.ReportEvent("before", {});
    // This is 2^64 - 1. A double is exact for whole numbers only up to 2^53, so a seed passed
    // through one would come back changed.
    a.SetRunSeed(18446744073709551615ull);  // the largest seed survives as an exact integer
    a.ReportEvent("game_start", {{"count", 1}});
    a.ReportProfile(UserProfile{});
    ASSERT_TRUE(a.Flush());
    const auto lines = Lines(dir / "analytics.jsonl");
    ASSERT_EQ(lines.size(), 3u);
    // This record was reported before the seed was set but flushed after it, so the missing field
    // shows that the stamp is put on at report time.
    EXPECT_FALSE(lines[0].contains("seed"));
    for (std::size_t i : {1u, 2u}) {
        ASSERT_TRUE(lines[i]["seed"].is_number_unsigned()) << i;
        EXPECT_EQ(lines[i]["seed"].get<std::uint64_t>(), 18446744073709551615ull) << i;
    }
}

TEST(Analytics, AnyTextIsEscaped) {
    test::TempDir dir;
    test::TestEngine engine;
    ConfigureServices(*engine, {.dataDir = dir.Path()});
    auto& a = engine->Get<AnalyticsService>();
    // Used below as event name, parameter name and value, so all three places have to escape it.
    const std::string nasty = "line\nbreak \"quoted\" back\\slash \t tab \x01 ключ 🎮";
    EventParams params;
    params.Set(nasty, nasty);
    params.Set("z", 1);
    params.Set(nasty, std::string("again"));  // set again: keeps its first place
    a.ReportEvent(nasty, params);
    // Neither byte can occur in UTF-8. Each is replaced by one U+FFFD, the three bytes EF BF BD,
    // so two bad bytes come back as six.
    a.ReportEvent("bad bytes", {{"v", std::string("\xff\xfe")}});
    ASSERT_TRUE(a.Flush());
    const std::string text = test::ReadFile(dir / "analytics.jsonl");
    // One newline ends each of the two records; the one inside the text has to be written as an
    // escape, or it would be counted too.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    const auto lines = Lines(dir / "analytics.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["name"], nasty);
    EXPECT_EQ(Keys(lines[0]["params"]), (std::vector<std::string>{nasty, "z"}));
    EXPECT_EQ(lines[0]["params"][nasty], "again");
    EXPECT_EQ(lines[1]["params"]["v"], "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(Analytics, UnwritableOutputKeepsTheBufferAndQuitFlushes) {
    test::TempDir dir;
    {
        test::TestEngine engine;
        auto& a = engine->Get<AnalyticsService>();
        // The parent folder does not exist, so the flush fails and the record has to stay
        // buffered.
        a.SetOutput(dir / "missing" / "analytics.jsonl");
        a.ReportEvent("kept");
        EXPECT_FALSE(a.Flush());
        EXPECT_EQ(a.Buffered().size(), 1u);
        EXPECT_TRUE(engine.Log().Contains("kept for the next flush"));
        a.SetOutput(dir / "analytics.jsonl");
        a.ReportEvent("second");
        // Both records go to the output set now, oldest first, although the first was reported
        // while another path was set.
        engine->Quit();
        EXPECT_EQ(Lines(dir / "analytics.jsonl").size(), 2u) << "quit writes what is left";
    }
    // Read again once the engine is destroyed: its teardown must not write the same records a
    // second time.
    const auto lines = Lines(dir / "analytics.jsonl");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["name"], "kept");
    EXPECT_EQ(lines[1]["name"], "second");
}

TEST(Analytics, WithoutADataDirectoryFlushOnlyDelivers) {
    test::TestEngine engine;
    auto& a = engine->Get<AnalyticsService>();
    a.ReportEvent("e", {{"a", 1}});
    // Having no output is not a failure: Flush returns true and the record still moves to the
    // delivered list.
    EXPECT_TRUE(a.Flush());
    ASSERT_EQ(a.Delivered().size(), 1u);
    EXPECT_EQ(std::get<std::int32_t>(*a.Delivered()[0].params.Find("a")), 1);
}

}  // namespace
}  // namespace tf::engine
