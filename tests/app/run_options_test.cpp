/*
 * Feeds contradictory or out-of-range argument lists to the command line in process and checks
 * that each ends with status 2 and leaves the output stream empty. One table pairs each list with
 * the text it has to draw on the error stream.
 */
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/run/cli.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
using testing::HasSubstr;

// The replay and batch options refused while parsing: status 2 and a message naming the option.
TEST(RunOptions, ReplayAndBatchOptionsThatCannotGoTogetherAreRefused) {
    struct Case {
        std::vector<std::string> args;
        // Only a fragment of the error text, so the wording around it may change without touching
        // the table.
        const char* message;
    };
    const Case cases[] = {
        {{"sim", "--jobs", "2"}, "--jobs requires --matches"},
        {{"sim", "--matches", "0"}, "--matches: Value 0 not in range"},
        {{"sim", "--matches", "2", "--record", "r.json"}, "--record excludes --matches"},
        {{"sim", "--matches", "2", "--hash"}, "--hash excludes --matches"},
        {{"sim", "--matches", "2", "--data-dir", "d"}, "--data-dir excludes --matches"},
        {{"sim", "--hash-against", "/no/such/file"}, "--hash-against: File does not exist: /no/such/file"},
        {{"soak", "--set", "a/B.c=1", "--hashes", "h"}, "--set excludes --hashes"},
        {{"sim", "--sweep", "a/B.c=1,2"}, "--sweep requires --matches"},
    };
    for (const Case& c : cases) {
        // The checks below carry on after a failure, so the trace tells which argument list
        // failed.
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::ostringstream out, err;
        EXPECT_EQ(RunCommandLine(c.args, out, err), 2);
        EXPECT_THAT(err.str(), HasSubstr(c.message));
        EXPECT_EQ(out.str(), "");
    }
}

}  // namespace
}  // namespace tf::app
