/*
 * Drives the whole command line in-process through RunCommandLine and checks the exit status and
 * the text on both streams. RunArgs wraps each call and returns the three together as an Outcome.
 * Tables cover refused values and the help, version and unknown commands, with each row run on its
 * own. The remaining tests cover accepted values, help that lists the scenes of the build list,
 * and one short real run that writes a report. Status 2 stands for a refused command line
 * throughout, and 0 for success.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/run/cli.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {

using testing::HasSubstr;

// What a shell would see of one call: the exit status, standard output and standard error.
struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// The arguments start at the subcommand, without a program name. Each call has its own streams, so
// no text carries over to the next.
Outcome RunArgs(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = RunCommandLine(std::move(args), out, err);
    return {code, out.str(), err.str()};
}

// Every refusal happens while parsing, before a run starts: status 2 and a message naming the option.
TEST(CommandLine, BadValuesAreRefusedWithAMessageThatSaysWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Several rows sit just past a limit. At 60 frames per second a frame lasts 1/60 s, about
    // 0.01667, so 0.016 is refused while the test below passes 0.0167. The seed
    // 18446744073709551616 is one more than 64 unsigned bits hold. 1e999 is too large for a
    // double, yet must be reported as too long a run and not as a malformed number. February 2028
    // has 29 days as a leap year, so the 30th is the first day refused.
    const Case cases[] = {
        {{"sim", "--seconds", "nan"}, "--seconds: nan is not a number of seconds"},
        {{"sim", "--seconds", "0"}, "--seconds: 0 is less than one frame (0.0167 s at 60 frames per second)"},
        {{"sim", "--seconds", "0.016"}, "--seconds: 0.016 is less than one frame"},
        {{"sim", "--seconds", "1e300"}, "--seconds: 1e300 is more than the longest run, 1000000 s"},
        {{"sim", "--seconds", "1e999"}, "--seconds: 1e999 is more than the longest run, 1000000 s"},
        {{"sim", "--seconds", "1000001"}, "--seconds: 1000001 is more than the longest run"},
        {{"sim", "--seconds", "ten"}, "--seconds: \"ten\" is not a number of seconds"},
        {{"sim", "--seed", "-1"},
         "--seed: -1 is negative; a seed is a whole number from 0 to 18446744073709551615"},
        {{"sim", "--seed", "18446744073709551616"}, "--seed: \"18446744073709551616\" is not a whole number"},
        {{"sim", "--seed", "1.5"}, "--seed: \"1.5\" is not a whole number"},
        {{"sim", "--date", "2026-02-30"},
         "--date: 2026-02-30: the day does not exist (February 2026 has 28 days)"},
        {{"sim", "--date", "2028-02-30"}, "(February 2028 has 29 days)"},
        {{"sim", "--date", "2026-04-31"}, "(April 2026 has 30 days)"},
        {{"sim", "--date", "2026-13-01"}, "--date: 2026-13-01: there is no month 13"},
        {{"sim", "--date", "5.1.2026"}, "--date: \"5.1.2026\" is not a date YYYY-MM-DD"},
        {{"sim", "--log-level", "loud"}, "--log-level: loud not in {trace,debug,info,warning,error,off}"},
        {{"sim", "--quiet", "--log-level", "info"}, "excludes"},
        {{"sim", "--speed", "2"}, "--speed"},
        {{}, "A subcommand is required"},
        {{"sim", "--input", "assets/inputs/sandbox.json", "--skill", "weak"}, "--input excludes --skill"},
        {{"sim", "--no-autopilot", "--aim-noise", "3"}, "excludes"},
        {{"sim", "--matches", "2", "-j", "many"}, "--jobs: \"many\" is not a number of threads from 0 to 1024, or auto"},
        {{"sim", "--matches", "2", "--jobs", "-1"}, "is not a number of threads"},
    };
    for (const Case& c : cases) {
        // Adds the row's arguments to a failure message, since the rows share the same checks.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome o = RunArgs(c.args);
        EXPECT_EQ(o.code, 2);
        EXPECT_THAT(o.err, HasSubstr(c.message));
        // The error and one line pointing to the help, not the whole help.
        EXPECT_THAT(o.err, testing::ContainsRegex("\nRun 'tetherfront( sim)? --help' for the options.\n$"));
        EXPECT_THAT(o.err, testing::Not(HasSubstr("Options:")));
        // Errors must leave standard output empty, so that a script reading it never takes a
        // message for a result.
        EXPECT_EQ(o.out, "");
    }
}

// The values lie at the edge of what is allowed: just over one frame, the largest 64-bit seed and
// a leap day. The unknown scene ends the call before anything is simulated.
TEST(CommandLine, GoodValuesPassTheSameChecks) {
    // A bad --scene is refused only once the build list is read, so every value below reaches it.
    const Outcome o = RunArgs({"sim", "--seconds", "0.0167", "--seed", "18446744073709551615", "--date",
                               "2028-02-29", "--log-level", "warning", "--scene", "No such scene", "--assets",
                               test::SourceDir() + "/assets"});
    // A refused value gives status 2 as well, so it is the message about --scene that shows the
    // other options were accepted.
    EXPECT_EQ(o.code, 2);
    EXPECT_THAT(o.err,
                HasSubstr("--scene: \"No such scene\" is not a scene of the build list; the scenes are: "
                          "Loader, "));
    EXPECT_THAT(o.err, HasSubstr("Sandbox"));
    EXPECT_THAT(o.err, HasSubstr("Arena"));
}

// Help and version are answers, not errors: status 0, and text on standard output where it can be
// piped.
TEST(CommandLine, VersionAndHelpGoToStandardOutput) {
    const Outcome version = RunArgs({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_THAT(version.out, testing::MatchesRegex("tetherfront [0-9]+\\.[0-9]+\\.[0-9]+\n"));

    // The assets folder is given because this help text includes the scene names, which come from
    // the build list there.
    const Outcome help = RunArgs({"sim", "--assets", test::SourceDir() + "/assets", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    // The default of --seconds, which depends on the other options.
    EXPECT_THAT(help.out, HasSubstr("(default: 60 for soak, and for sim with --levels or --matches; otherwise"));
    EXPECT_THAT(help.out, HasSubstr("Usage: tetherfront sim [OPTIONS]"));
    EXPECT_THAT(help.out, HasSubstr("--quiet"));
    EXPECT_THAT(help.out, HasSubstr("Scenes of the build list: Loader, "));
    EXPECT_THAT(help.out, HasSubstr("Sandbox"));
#ifdef TF_DESKTOP
    // The play command is tested only in builds that define TF_DESKTOP; its help lists the same
    // scenes as that of sim.
    const Outcome play = RunArgs({"play", "--assets", test::SourceDir() + "/assets", "--help"});
    EXPECT_EQ(play.code, 0);
    EXPECT_THAT(play.out, HasSubstr("Scenes of the build list: Loader, "));
#endif
}

// A scene by its file's stem is the scene of that name: the reports name it so.
TEST(CommandLine, ASceneIsNamedByItsNameOrItsFilesStem) {
    // The data folder and the report both go under this folder, so the run leaves nothing in the
    // user's own data.
    const auto dir = std::filesystem::temp_directory_path() / ("tf_cli_stem_" + std::to_string(::getpid()));
    const std::string report = (dir / "run.json").string();
    std::filesystem::create_directories(dir);
    // "Level8" is the stem of the scene's file and "Level 8", with a space, its name. The run is
    // given the first, while the summary and the report must show the second. At 60 frames per
    // second, 0.1 s is only 6 frames, which keeps the test quick.
    const Outcome o = RunArgs({"sim", "--assets", test::SourceDir() + "/assets", "--scene", "Level8", "--seconds",
                               "0.1", "-q", "--data-dir", (dir / "data").string(), "--report", report});
    EXPECT_EQ(o.code, 0) << o.err;
    // The summary line is expected even with -q.
    EXPECT_THAT(o.out, HasSubstr("summary: Level 8 after"));
    std::ifstream in(report);
    // The empty braces make a default iterator, which marks the end of the stream, so the whole
    // report is read.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_THAT(text, HasSubstr("\"scene\": \"Level 8\""));
    std::filesystem::remove_all(dir);
}

// The commands people try first say what they are; what is not a command says so and lists those there are.
TEST(CommandLine, HelpVersionAndUnknownCommands) {
    // The code decides which text matters: rows with 0 give the start of the expected output, rows
    // with 2 part of the error.
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* out;
        const char* err;
    };
    // "help merge" must print the usage of merge itself, and an unknown name after help is
    // reported as an error of help. The lists of commands are matched as substrings, so more
    // commands may follow those written here.
    const Case cases[] = {
        {{"help"}, 0, "Usage: tetherfront [OPTIONS] SUBCOMMAND", ""},
        {{"help", "merge"}, 0, "Usage: tetherfront merge [OPTIONS] reports...", ""},
        {{"help", "nope"}, 2, "", "tetherfront help: \"nope\" is not a command; the commands are: sim, merge"},
        {{"version"}, 0, "tetherfront ", ""},
        {{"--version"}, 0, "tetherfront ", ""},
        {{"frobnicate"}, 2, "", "tetherfront: \"frobnicate\" is not a command; the commands are: sim, merge, compare"},
        {{"sim", "--frobnicate"}, 2, "", "tetherfront sim: The following argument was not expected: --frobnicate\n"
                                          "Run 'tetherfront sim --help' for the options.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome o = RunArgs(c.args);
        EXPECT_EQ(o.code, c.code);
        EXPECT_THAT(o.out, HasSubstr(c.out));
        // Every text contains the empty string, so HasSubstr would accept any error for an empty
        // err; the exact comparison makes a successful command stay silent.
        if (*c.err) EXPECT_THAT(o.err, HasSubstr(c.err));
        else EXPECT_EQ(o.err, "");
    }
}

}  // namespace
}  // namespace tf::app
