/*
 * Checks the search for the assets folder against real folders built under a temporary root.
 * FindAssetsDir takes an optional override and the program's folder; without an override it looks
 * in assets beside the program, then in share/tetherfront/assets one level up. A folder counts
 * only if it holds scenes/build.json, and a failed search throws AssetsNotFound with a message
 * that helps the user.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "app/run/asset_paths.h"

namespace tf::app {
namespace {
namespace fs = std::filesystem;

class AssetPaths : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps two runs at the same time from deleting each other's folders.
        _root = fs::temp_directory_path() / ("tf_assets_" + std::to_string(std::random_device{}()));
        fs::create_directories(_root);
    }
    void TearDown() override { fs::remove_all(_root); }
    void MakeAssets(const fs::path& dir) {
        fs::create_directories(dir / "scenes");
        // The folder must exist first, as ofstream creates none; the temporary stream closes the
        // file when the statement ends.
        std::ofstream(dir / "scenes" / "build.json") << "{\"scenes\": []}";
    }
    fs::path _root;
};

TEST_F(AssetPaths, AssetsNextToTheProgramComeFirst) {
    MakeAssets(_root / "bin" / "assets");
    MakeAssets(_root / "share" / "tetherfront" / "assets");
    EXPECT_EQ(FindAssetsDir({}, _root / "bin"), _root / "bin" / "assets");
}

TEST_F(AssetPaths, AnInstalledProgramFindsTheDataFolder) {
    MakeAssets(_root / "share" / "tetherfront" / "assets");
    // Paths compare by their text, so the result must come back with no ".." left in it.
    EXPECT_EQ(FindAssetsDir({}, _root / "bin"), (_root / "share" / "tetherfront" / "assets").lexically_normal());
}

TEST_F(AssetPaths, AFolderWithoutTheBuildListDoesNotCount) {
    fs::create_directories(_root / "bin" / "assets");
    MakeAssets(_root / "share" / "tetherfront" / "assets");
    EXPECT_EQ(FindAssetsDir({}, _root / "bin"), (_root / "share" / "tetherfront" / "assets").lexically_normal());
}

TEST_F(AssetPaths, TheOverrideWinsAndMustBeAFolder) {
    MakeAssets(_root / "bin" / "assets");
    MakeAssets(_root / "mine");
    EXPECT_EQ(FindAssetsDir((_root / "mine").string(), _root / "bin"), _root / "mine");
    try {
        // A usable bin/assets is still there, so this shows that a bad override throws instead of
        // falling back to the search.
        FindAssetsDir((_root / "missing").string(), _root / "bin");
        FAIL() << "a missing override was accepted";
    } catch (const AssetsNotFound& e) {
        EXPECT_NE(std::string(e.what()).find("--assets"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
}

TEST_F(AssetPaths, NothingFoundNamesEveryPlaceTried) {
    try {
        FindAssetsDir({}, _root / "bin");
        FAIL() << "no assets, yet a folder was returned";
    } catch (const AssetsNotFound& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find((_root / "bin" / "assets").string()), std::string::npos) << m;
        EXPECT_NE(m.find((_root / "share" / "tetherfront" / "assets").lexically_normal().string()), std::string::npos) << m;
    }
}

}  // namespace
}  // namespace tf::app
