/*
 * Plays the recorded Sandbox match through the real runner and checks what it tells: the log lines
 * of the run and its final summary. A run returns both by value, so the tests work on plain data
 * after the simulation is over. One test follows the story through the lines in order and then
 * plays the match again to compare the two logs; the other checks holders, captures and the
 * printed summary. The expected texts are matched literally, so a change to their wording or to
 * the recorded input has to be made here too.
 */
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

#include "app/run/sim.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {

namespace fs = std::filesystem;

// Keeps the text of every line the run writes.
class Lines final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> texts;

protected:
    // The payload is a view into the logger's buffer, valid during this call, so the characters
    // are copied into a string.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        texts.emplace_back(msg.payload.begin(), msg.payload.end());
    }
    void flush_() override {}
};

// Gives the first line that contains the fragment, or lines.size() when none does; callers compare
// with the size to tell the two apart.
std::size_t IndexOf(const std::vector<std::string>& lines, const std::string& fragment) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(fragment) != std::string::npos) return i;
    return lines.size();
}

struct SandboxRun {
    std::vector<std::string> lines;
    MatchSummary summary;
};

// The Sandbox for 60 s with its recorded input, through the runner; the lines it wrote.
SandboxRun RunSandbox() {
    const fs::path data = fs::temp_directory_path() / ("tf_sandbox_" + std::to_string(::getpid()));
    // The process id is the same for every run in this process, so the folder is emptied first:
    // nothing an earlier run stored can change this one.
    fs::remove_all(data);
    auto sink = std::make_shared<Lines>();
    SimOptions o;
    o.seconds = 60.0;
    o.scene = "Sandbox";
    o.assets = test::SourceDir() + "/assets";
    o.input = test::SourceDir() + "/assets/inputs/sandbox.json";
    o.dataDir = data.string();
    o.date = "2026-01-05";
    o.logSinks.push_back(sink);
    const SimResult r = RunSim(o);
    fs::remove_all(data);
    // 60 s at 60 frames a second. EXPECT and not ASSERT, which cannot be used in a function that
    // returns a value.
    EXPECT_EQ(r.frames, 3600);
    return {sink->texts, r.summary};
}

TEST(TimelineSandbox, TheRecordedRunTakesPlugsBreaksAndCaptures) {
    const SandboxRun run = RunSandbox();
    const std::vector<std::string>& lines = run.lines;
    const std::vector<std::string> story = {
        "rope taken: Red Figure takes the Red rope from Far",
        "rope plugged: the Red rope from Far into Middle",
        "rope taken: Player takes the Blue rope from Home",
        "rope plugged: the Blue rope from Home into Middle",
        "rope broken: Player breaks the Red rope from Far",
        "rope gone: the Red rope from Far leaves Middle, broken by Player",
        "captured: Middle passes from Neutral to Blue",
    };
    std::size_t previous = 0;
    for (const std::string& line : story) {
        const std::size_t at = IndexOf(lines, line);
        // Stops here because a missing line's index, lines.size(), would become previous and make
        // the later lines look out of order.
        ASSERT_LT(at, lines.size()) << "missing: " << line << "\n" << testing::PrintToString(lines);
        EXPECT_GE(at, previous) << line << " out of order";
        previous = at;
    }
    // Middle stays Blue: nothing takes it back, and nobody else changes hands.
    EXPECT_EQ(IndexOf(lines, "passes from Blue"), lines.size());
    EXPECT_EQ(IndexOf(lines, "rope torn"), lines.size());
    EXPECT_EQ(IndexOf(lines, "rope pulled out"), lines.size());  // nobody held the broken rope
    for (const std::string& l : lines) EXPECT_EQ(l.find("exception"), std::string::npos) << l;

    // Same input, same seed: the same match.
    EXPECT_EQ(RunSandbox().lines, lines);
}

TEST(TimelineSandbox, TheSummarySaysWhoHoldsWhatAndThatNobodyHasWonYet) {
    const MatchSummary s = RunSandbox().summary;
    EXPECT_EQ(s.scene, "Sandbox");
    EXPECT_TRUE(s.hasMatch);
    EXPECT_FALSE(s.decided);
    EXPECT_NEAR(s.length, 60.0, 1e-6);
    std::vector<std::pair<std::string, std::string>> holders;
    for (const auto& h : s.buildings) holders.emplace_back(h.building, h.holder);
    // Buildings may come in any order, while the teams below must be Blue, then Red.
    EXPECT_THAT(holders, testing::UnorderedElementsAre(std::pair<std::string, std::string>{"Home", "Blue"},
                                                       std::pair<std::string, std::string>{"Middle", "Blue"},
                                                       std::pair<std::string, std::string>{"Far", "Red"}));
    std::vector<std::pair<std::string, int>> captures;
    for (const auto& t : s.teams) {
        captures.emplace_back(t.team, t.captures);
        EXPECT_FALSE(t.eliminated) << t.team;
    }
    EXPECT_THAT(captures, testing::ElementsAre(std::pair<std::string, int>{"Blue", 1},
                                               std::pair<std::string, int>{"Red", 0}));
    const std::string text = FormatSummary(s);
    // The leading spaces and the line end pin the layout, and the counts cover both "1 capture"
    // and "0 captures".
    EXPECT_THAT(text, testing::HasSubstr("  no winner after 60 s\n"));
    EXPECT_THAT(text, testing::HasSubstr("  building Middle: Blue, 60 points\n"));
    EXPECT_THAT(text, testing::HasSubstr("  team Blue: 1 capture\n  team Red: 0 captures\n"));
}

}  // namespace
}  // namespace tf::app
