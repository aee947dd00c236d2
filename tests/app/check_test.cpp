/*
 * Runs the asset checker over whole folders and over named files, and compares its status and its
 * lines of output. One test takes the real assets of the source tree; the others share a fixture
 * that builds a small valid tree in a temporary folder. Those tests add, replace or link files in
 * that tree and then call Run, which captures the status and the text. A table of broken files
 * drives a parameterised test on the same fixture, so each row starts from a tree that is
 * otherwise valid.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/tools/check.h"
#include "app/run/scenes.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {
namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Splits at newlines; a final newline adds no empty last entry, so the size is the number of lines
// printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// With no paths given, the checker walks the assets folder by itself. A new asset that is not
// valid fails here without this test being edited.
TEST(Check, EveryFileOfTheGamesAssetsIsValid) {
    std::ostringstream out;
    CheckOptions o;
    o.assets = fs::path(test::SourceDir()) / "assets";
    const int rc = RunCheck(o, out);
    const auto lines = Lines(out.str());
    // Without this the loop below would pass on no output at all.
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_THAT(l, StartsWith("ok ")) << l;
    EXPECT_EQ(rc, 0) << out.str();
    EXPECT_THAT(out.str(), HasSubstr("scenes/build.json"));
}

// GoogleTest builds a new fixture object for each test, so what one test writes into the tree is
// not seen by the next.
class CheckFiles : public ::testing::Test {
protected:
    CheckFiles() {
        // The process id keeps parallel test processes apart, the counter keeps the tests of one
        // process apart.
        static int counter = 0;
        _dir = fs::temp_directory_path() / ("tf_check_" + std::to_string(::getpid()) + "_" + std::to_string(++counter));
        // The folders come before the calls to Write, because an ofstream creates a file but not
        // its parent folder.
        fs::create_directories(_dir / "scenes");
        fs::create_directories(_dir / "templates");
        fs::create_directories(_dir / "inputs");
        // The files depend on each other: the build list names good.json, which uses the template
        // Spinner. Tests that replace one must keep the others resolvable, unless the broken link
        // is what they test.
        Write("scenes/build.json", R"({"scenes": [{"name": "Good", "file": "good.json"}]})");
        Write("scenes/good.json", R"({"objects": [{"id": "a", "template": "Spinner"}]})");
        Write("templates/Spinner.json", R"({"objects": [{"id": "s", "components": [{"type": "Turntable"}]}]})");
        Write("inputs/recording.json", R"({"samples": []})");  // not a scene: skipped by folder walks
    }
    ~CheckFiles() override { fs::remove_all(_dir); }
    // Replaces a file that exists already. The folder in rel must exist, and a failed write is not
    // reported here.
    void Write(const std::string& rel, const std::string& text) { std::ofstream(_dir / rel) << text; }
    // An empty list of paths checks the whole tree. Only one stream is passed, and the tests
    // expect the ok lines and the errors together in text, which each call replaces.
    int Run(std::vector<std::string> paths, std::string& text) {
        std::ostringstream out;
        CheckOptions o;
        o.paths = std::move(paths);
        o.assets = _dir;
        const int rc = RunCheck(o, out);
        text = out.str();
        return rc;
    }
    fs::path _dir;
};

TEST_F(CheckFiles, AGoodTreePassesLineByLine) {
    std::string text;
    EXPECT_EQ(Run({}, text), 0) << text;
    const auto lines = Lines(text);
    // Build list, scene and template make three; the order checked below is part of what is
    // expected.
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_THAT(lines[0], ::testing::AllOf(StartsWith("ok "), HasSubstr("scenes/build.json")));
    EXPECT_THAT(lines[1], HasSubstr("scenes/good.json"));
    EXPECT_THAT(lines[2], HasSubstr("templates/Spinner.json"));
}

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits or underscores.
struct BadFile {
    const char* name;
    const char* file;
    const char* text;
    const char* expected;
};
// Names the case in test names (not the bytes of the struct).
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }
class CheckBadFiles : public CheckFiles, public ::testing::WithParamInterface<BadFile> {};

// The bad file either joins the valid tree or, as with scenes/build.json, takes the place of a
// valid one. The ok line expected at the end shows that one error does not stop the walk.
TEST_P(CheckBadFiles, FailTheRunAndPrintTheError) {
    Write(GetParam().file, GetParam().text);
    std::string text;
    EXPECT_EQ(Run({}, text), 1) << text;
    EXPECT_THAT(text, HasSubstr(GetParam().expected));
    // The other files still get their own line.
    EXPECT_THAT(text, HasSubstr("ok "));
}

// Columns point at the offending value, not at its key: in the Scene row, the key
// _degreesPerSecond starts at column 63 and -1 at column 84. For invalid UTF-8 they point at the
// byte itself: the string "Bad\xFF" opens at column 34, so 0xFF is at 38. Changing any text before
// the value moves the expected column.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckBadFiles,
    ::testing::Values(
        BadFile{
            "Scene", "scenes/bad.json",
            R"({"objects": [{"id": "a", "components": [{"type": "Turntable", "_degreesPerSecond": -1}]}]})",
            "bad.json:1:84: object \"a\", Turntable._degreesPerSecond: -1 is out of range"},
        BadFile{"Template", "templates/Broken.json", R"({"objects": [{"id": "a", "parent": "a"}]})",
                "Broken.json:1:36: object \"a\", parent: an object cannot be its own parent"},
        BadFile{"BuildListWithoutFile", "scenes/build.json",
                R"({"scenes": [{"name": "Good", "file": "missing.json"}]})", "scene \"Good\": no such file"},
        // check and the runner agree: a name that is not UTF-8 never reaches a trace, report or chart.
        BadFile{"NameNotUtf8", "scenes/bad.json", "{\"objects\": [{\"id\": \"a\", \"name\": \"Bad\xFF\"}]}",
                "bad.json:1:38: a string that is not valid UTF-8 (byte 0xFF)"},
        BadFile{"TemplateNameNotUtf8", "templates/Broken.json",
                "{\"objects\": [{\"id\": \"a\", \"name\": \"\xED\xA0\x80\"}]}",
                "Broken.json:1:35: a string that is not valid UTF-8 (byte 0xED)"},
        BadFile{"UsesUnknownTemplate", "scenes/other.json",
                R"({"objects": [{"id": "a", "template": "Nope"}]})", "unknown template \"Nope\""},
        BadFile{"NegativePoints", "scenes/points.json",
                R"({"objects": [{"id": "b", "components": [{"type": "Building", "_initialPoints": -5}]}]})",
                "points.json:1:80: object \"b\", Building._initialPoints: -5 is out of range: expected >= 0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckFiles, MaterialsAndTexturesComeFromTheTreeBeingChecked) {
    // Not from ./assets of the working directory (the source tree, which has neither).
    fs::create_directories(_dir / "materials");
    fs::create_directories(_dir / "textures");
    // The copy's stem is the name that "texture:Tile" refers to.
    fs::copy_file(fs::path(test::SourceDir()) / "tests/platform/render/textures/Checker.png", _dir / "textures/Tile.png");
    Write("materials/Floor.json", R"({"color": [9, 9, 9, 255], "textures": {"_MainTex": "texture:Tile"}})");
    Write("scenes/good.json", R"({"objects": [{"id": "a", "components": [{"type": "MeshRenderer",
        "_material": "material:Floor"}]}]})");
    // Here the material is written inline in the component, while the scene above refers to a
    // material file; both lead to the same texture.
    Write("templates/Spinner.json", R"({"objects": [{"id": "s", "components": [{"type": "MeshRenderer",
        "_material": {"textures": {"_MainTex": "texture:Tile"}}}]}]})");
    std::string text;
    EXPECT_EQ(Run({}, text), 0) << text;
    // The four are the build list, the scene, the material and the template; the texture gets no
    // line of its own.
    EXPECT_EQ(Lines(text).size(), 4u) << text;  // the material file is checked as a material
    EXPECT_THAT(text, HasSubstr("ok " + (_dir / "materials/Floor.json").generic_string()));
    // The same tree with only the material broken. The unknown key is reported at its value: in
    // {"colour": 1} the 1 is at column 12.
    Write("materials/Floor.json", R"({"colour": 1})");
    EXPECT_EQ(Run({}, text), 1) << text;
    EXPECT_THAT(text, HasSubstr("materials/Floor.json:1:12: unknown key \"colour\""));
}

TEST_F(CheckFiles, FilesThatALinkLeadsOutOfTheAssetsFolderFailAsTheGameRefusesThem) {
    // A sibling of the tree whose path begins with the same characters as _dir, so comparing the
    // paths as plain strings would take it for a part of the tree.
    const fs::path outside = _dir.string() + "_outside";
    fs::create_directories(outside);
    // The content is valid as a template and as a scene, so the link is the only cause of the two
    // errors.
    std::ofstream(outside / "Away.json")
        << R"({"objects": [{"id": "s", "components": [{"type": "Turntable"}]}]})";
    fs::create_symlink(outside / "Away.json", _dir / "templates/Away.json");
    fs::create_symlink(outside / "Away.json", _dir / "scenes/away.json");
    std::string text;
    EXPECT_EQ(Run({}, text), 1) << text;
    EXPECT_THAT(text, HasSubstr("templates/Away.json: leads outside"));
    EXPECT_THAT(text, HasSubstr("scenes/away.json: leads outside"));
    EXPECT_THAT(text, HasSubstr("ok " + (_dir / "scenes/good.json").generic_string()));
    // The fixture's destructor removes only _dir, so this folder has to go here.
    fs::remove_all(outside);
}

TEST_F(CheckFiles, NamedFilesOnlyAndMissingPathsFail) {
    std::string text;
    EXPECT_EQ(Run({(_dir / "scenes/good.json").string()}, text), 0) << text;
    // One line although the scene uses the template Spinner: files that a named file refers to get
    // no line themselves.
    EXPECT_EQ(Lines(text).size(), 1u);
    // One missing path is enough for status 1, even beside a valid file.
    EXPECT_EQ(Run({(_dir / "scenes/good.json").string(), (_dir / "nothing.json").string()}, text), 1);
    EXPECT_THAT(text, HasSubstr("nothing.json: no such file or folder"));
}

}  // namespace
}  // namespace tf::app
