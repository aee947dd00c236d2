/*
 * Checks which folder DataDirectory chooses and creates, feeding it a faked environment and a
 * temporary root so that the machine's own variables play no part. One test walks a table of
 * sources in order of precedence. The other covers the two failures, where no variable leads
 * anywhere or a plain file stands in the way.
 */
#include <map>

#include <gtest/gtest.h>

#include "platform/services/data_dir.h"
#include "temp_dir.h"

namespace tf::engine {
namespace {

// The map is captured by value, so the lookup stays usable after the caller's map is gone. An
// absent name gives nullopt, while a variable set to "" gives an empty string, so the two can be
// tested apart.
EnvironmentLookup FakeEnv(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(DataDirectory, ChoosesOverrideThenXdgThenHomeAndCreatesIt) {
    test::TempDir tmp;
    const auto root = tmp.Path();
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> override;
        std::map<std::string, std::string> env;
        std::filesystem::path expected;
    } cases[] = {
        {"override wins",
         root / "given",
         {{"XDG_DATA_HOME", (root / "xdg").string()}, {"HOME", root.string()}},
         root / "given"},
        {"xdg",
         std::nullopt,
         {{"XDG_DATA_HOME", (root / "xdg").string()}, {"HOME", root.string()}},
         root / "xdg" / "tetherfront"},
        {"empty xdg falls to home",
         std::nullopt,
         {{"XDG_DATA_HOME", ""}, {"HOME", (root / "h1").string()}},
         root / "h1" / ".local" / "share" / "tetherfront"},
        {"relative xdg is ignored",
         std::nullopt,
         {{"XDG_DATA_HOME", "rel/dir"}, {"HOME", (root / "h2").string()}},
         root / "h2" / ".local" / "share" / "tetherfront"},
        {"home",
         std::nullopt,
         {{"HOME", (root / "h3").string()}},
         root / "h3" / ".local" / "share" / "tetherfront"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DataDirectory(c.override, FakeEnv(c.env)), c.expected);
        // Each case expects a different path, so a folder made by an earlier case cannot satisfy
        // this check.
        EXPECT_TRUE(std::filesystem::is_directory(c.expected));
    }
    // A relative value, had it been used, would have made its folder under the working directory.
    EXPECT_FALSE(std::filesystem::exists("rel/dir"));
}

TEST(DataDirectory, FailsClearly) {
    test::TempDir tmp;
    // EXPECT_THROW checks only the type, so the inner catch inspects the message and then
    // rethrows.
    EXPECT_THROW(
        {
            try {
                DataDirectory(std::nullopt, FakeEnv({}));
            } catch (const std::runtime_error& e) {
                EXPECT_NE(std::string(e.what()).find("HOME"), std::string::npos);
                throw;
            }
        },
        std::runtime_error);
    test::WriteFile(tmp / "file", "x");
    try {
        DataDirectory(tmp / "file", FakeEnv({}));
        ADD_FAILURE() << "a plain file taken as the data directory";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find((tmp / "file").string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::ReadFile(tmp / "file"), "x");
}

}  // namespace
}  // namespace tf::engine
