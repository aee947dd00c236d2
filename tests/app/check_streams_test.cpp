/*
 * Runs RunCheck on one file at a time and checks which of its two streams gets the result. Each
 * case is written into a temporary tree and passed by its full path, while the assets folder stays
 * that of the source tree. The case's finding text picks the expectations: empty means status 0
 * and an ok line on the first stream, anything else means status 1 and that text on the second,
 * with the other stream empty both times.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/tools/check.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
namespace fs = std::filesystem;
using testing::HasSubstr;

// Valid files are reported on the first stream, findings on the second; recorded input is checked as such.
TEST(CheckStreams, RecordedInputAndByteOrderMarks) {
    const fs::path dir = fs::temp_directory_path() / ("tf_check_streams_" + std::to_string(::getpid()));
    fs::create_directories(dir / "inputs");
    fs::create_directories(dir / "scenes");
    struct Case {
        const char* file;
        std::string text;
        const char* finding;  // empty: valid
    };
    // Positions are line:column counted from 1: in inputs/bad.json, column 23 is the opening quote
    // of "soon".
    const Case cases[] = {
        {"inputs/good.json", R"({"samples": [{"time": 0.5, "joystick": [1, 0]}]})", ""},
        {"inputs/bad.json", R"({"samples": [{"time": "soon"}]})",
         "inputs/bad.json:1:23: \"time\": expected a finite number"},
        {"inputs/bom.json", "\xEF\xBB\xBF{\"samples\": []}",
         "inputs/bom.json:1:1: starts with a UTF-8 byte-order mark"},
        {"scenes/bom.json", "\xEF\xBB\xBF{\"objects\": []}",
         "scenes/bom.json:1:1: starts with a UTF-8 byte-order mark"},
        {"scenes/empty.json", R"({"objects": []})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The unnamed stream closes at the end of the statement, so the bytes are on disk before
        // RunCheck opens the file.
        std::ofstream(dir / c.file, std::ios::binary) << c.text;
        std::ostringstream out, err;
        CheckOptions o;
        o.paths = {(dir / c.file).string()};
        o.assets = fs::path(test::SourceDir()) / "assets";
        const int rc = RunCheck(o, out, err);
        if (std::string(c.finding).empty()) {
            EXPECT_EQ(rc, 0);
            EXPECT_THAT(out.str(), testing::StartsWith("ok "));
            EXPECT_EQ(err.str(), "");
        } else {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(out.str(), "");
            EXPECT_THAT(err.str(), HasSubstr(c.finding));
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tf::app
