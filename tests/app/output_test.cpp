/*
 * Logs through two sinks, one for the timeline and one for problems, and reads back what each
 * wrote to its temporary file. Debug and info lines must land in the first, warnings and errors in
 * the second with their level named. Both sinks share one LineContext, which supplies the game
 * time and a hook that runs before a line. A second test checks how level names are parsed.
 */
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "app/outputs/output.h"

namespace tf::app {
namespace {

// Reading starts where writing stopped, so the rewind is needed to see any text.
std::string Contents(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

TEST(RunOutput, TheTimelineAndTheProblemsGoToTheirOwnStreamsStampedWithGameTime) {
    // Declared before the logger and so closed after it, since the sinks write to these files.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::tmpfile(), std::fclose),
        err(std::tmpfile(), std::fclose);
    ASSERT_TRUE(out && err);
    auto context = std::make_shared<LineContext>();
    double now = 0.0;
    context->clock = [&now] { return now; };
    int before = 0;
    context->beforeLine = [&before] { ++before; };
    spdlog::logger log("tf", {MakeTimelineSink(out.get(), context), MakeProblemSink(err.get(), context)});
    // A spdlog logger starts at info, which would drop the debug line.
    log.set_level(spdlog::level::trace);

    log.debug("detail");
    now = 1.5;
    log.info("captured: A passes from Red to Blue");
    log.warn("a warning");
    now = 12.25;
    log.error("an error");
    EXPECT_EQ(Contents(out.get()), "[    0.000] detail\n[    1.500] captured: A passes from Red to Blue\n");
    EXPECT_EQ(Contents(err.get()), "[    1.500] warning: a warning\n[   12.250] error: an error\n");
    // Four lines through two sinks count four, so the hook runs once per line written and not once
    // per sink.
    EXPECT_EQ(before, 4);
}

TEST(RunOutput, LogLevelNames) {
    struct Case {
        const char* name;
        bool known;
        spdlog::level::level_enum level;
    };
    for (const Case& c : {Case{"trace", true, spdlog::level::trace}, Case{"info", true, spdlog::level::info},
                          Case{"warning", true, spdlog::level::warn}, Case{"error", true, spdlog::level::err},
                          Case{"off", true, spdlog::level::off}, Case{"warn", false, spdlog::level::info},
                          Case{"", false, spdlog::level::info}}) {
        SCOPED_TRACE(c.name);
        // An unknown name must leave this starting value untouched.
        spdlog::level::level_enum level = spdlog::level::info;
        EXPECT_EQ(ParseLogLevel(c.name, level), c.known);
        EXPECT_EQ(level, c.level);
    }
}

}  // namespace
}  // namespace tf::app
