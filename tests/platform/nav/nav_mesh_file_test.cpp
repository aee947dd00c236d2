#include "platform/nav/nav_mesh_file.h"

#include <gtest/gtest.h>

#include <DetourNavMesh.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <unistd.h>

#include "platform/io/loader.h"
#include "platform/io/registry.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_world.h"
#include "platform/nav/types.h"
#include "platform/physics/types.h"
#include "support/shapes.h"
#include "support/test_engine.h"

namespace tf::engine {
namespace {

namespace fs = std::filesystem;
using test::BoxShape;

struct Inputs {
    NavMeshBuildSettings settings;
    std::vector<ColliderShape> walkables, obstacles;
    NavMeshCache::Key Key() const { return NavMeshCache::MakeKey(settings, walkables, obstacles); }
};

// A floor with a turned wall; the other is the same floor with the wall moved.
Inputs Level(float wallX = 0.0f) {
    return {{}, {BoxShape({0, -0.5f, 0}, {20, 1, 20})}, {BoxShape({wallX, 1, 0}, {10, 2, 1}, Euler(0, 15, 0))}};
}

// A folder of the test's own, gone when it ends.
struct Folder {
    fs::path path;
    Folder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path() /
               (std::string("tf_navfile_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
};

std::vector<unsigned char> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void SetBytes(const fs::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What a build of `in` makes, as the cache keeps it.
NavMeshData Built(const Inputs& in) {
    NavMeshCache cache(1);
    NavMesh::Build(in.settings, in.walkables, in.obstacles, cache);
    return *cache.Get(in.settings, in.walkables, in.obstacles,
                      []() -> NavMeshData { throw std::logic_error("the cache lost the build"); });
}

std::unique_ptr<NavMesh> BuildThrough(const Inputs& in, const NavMeshFileSlot& slot) {
    NavMeshCache cache(1);  // empty: the file is the only place it can come from
    return NavMesh::Build(in.settings, in.walkables, in.obstacles, cache, &slot);
}

int PolygonsOfFresh(const Inputs& in) { return NavMesh::Build(in.settings, in.walkables, in.obstacles)->PolygonCount(); }

TEST(NavMeshFile, WhatIsWrittenIsReadBackForTheSameInputsOnly) {
    Folder dir;
    const fs::path file = dir.path / "level.navmesh";
    const Inputs in = Level(), moved = Level(2.0f);
    const NavMeshData data = Built(in);
    ASSERT_FALSE(data.tile.empty());
    ASSERT_EQ(NavMeshFile::Write(file, in.Key(), data), "");

    NavMeshFile::ReadResult r = NavMeshFile::Read(file, in.Key());
    EXPECT_EQ(r.status, NavMeshFile::Status::Loaded) << r.why;
    EXPECT_EQ(r.data.tile, data.tile);
    EXPECT_EQ(r.data.polygonCount, data.polygonCount);

    r = NavMeshFile::Read(file, moved.Key());
    EXPECT_EQ(r.status, NavMeshFile::Status::Stale);
    EXPECT_TRUE(r.data.tile.empty());

    EXPECT_EQ(NavMeshFile::Read(dir.path / "absent.navmesh", in.Key()).status, NavMeshFile::Status::Missing);
    // Only the file itself is left: the temporary was renamed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);

    // An empty mesh (no walkable shape) keeps too.
    Inputs none = in;
    none.walkables.clear();
    ASSERT_EQ(NavMeshFile::Write(file, none.Key(), Built(none)), "");
    r = NavMeshFile::Read(file, none.Key());
    EXPECT_EQ(r.status, NavMeshFile::Status::Loaded) << r.why;
    EXPECT_TRUE(r.data.tile.empty());
}

// A build through a file takes the file's mesh: a file that holds another level's tile under these
// inputs (which no build writes) shows that nothing was voxelised.
TEST(NavMeshFile, BuildTakesTheFileInsteadOfVoxelising) {
    Folder dir;
    const NavMeshFileSlot slot{dir.path / "level.navmesh", true};
    const Inputs in = Level();
    Inputs other = Level();
    other.obstacles.clear();
    ASSERT_NE(PolygonsOfFresh(in), PolygonsOfFresh(other));
    ASSERT_EQ(NavMeshFile::Write(slot.file, in.Key(), Built(other)), "");
    const auto before = Bytes(slot.file);
    EXPECT_EQ(BuildThrough(in, slot)->PolygonCount(), PolygonsOfFresh(other));
    EXPECT_EQ(Bytes(slot.file), before);  // read, not written again
}

TEST(NavMeshFile, AMissingFileIsWrittenByTheBuildUnlessReadOnly) {
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable" : "read only");
        Folder dir;
        test::TestEngine engine;
        const NavMeshFileSlot slot{dir.path / "sub" / "level.navmesh", writable};
        const Inputs in = Level();
        EXPECT_EQ(BuildThrough(in, slot)->PolygonCount(), PolygonsOfFresh(in));
        EXPECT_EQ(fs::exists(slot.file), writable);
        if (writable) {
            EXPECT_EQ(NavMeshFile::Read(slot.file, in.Key()).status, NavMeshFile::Status::Loaded);
        }
        EXPECT_TRUE(engine.Log().Texts(spdlog::level::warn).empty());
    }
}

// Each way a file can be broken: never trusted, a warning that names the file, the mesh built as fresh,
// and the file replaced by a sound one (left as it was when read only).
TEST(NavMeshFile, ADamagedOrStaleFileIsRebuiltWithAWarning) {
    const Inputs in = Level();
    using Bytes_ = std::vector<unsigned char>;
    struct Case {
        const char* name;
        std::function<void(Bytes_&)> spoil;
        NavMeshFile::Status status;
        const char* says;
    } cases[] = {
        {"empty", [](Bytes_& b) { b.clear(); }, NavMeshFile::Status::Damaged, "not a navigation mesh file"},
        {"another magic", [](Bytes_& b) { b[0] = 'X'; }, NavMeshFile::Status::Damaged, "not a navigation mesh file"},
        {"a later version", [](Bytes_& b) { b[8] = 2; }, NavMeshFile::Status::Damaged, "format version 2"},
        {"another byte order", [](Bytes_& b) { std::swap(b[12], b[15]); }, NavMeshFile::Status::Damaged,
         "byte order"},
        {"cut in the header", [](Bytes_& b) { b.resize(20); }, NavMeshFile::Status::Damaged, "cut short"},
        {"cut in the inputs", [](Bytes_& b) { b.resize(40); }, NavMeshFile::Status::Damaged, "cut short"},
        {"cut in the tile", [](Bytes_& b) { b.pop_back(); }, NavMeshFile::Status::Damaged, "are there"},
        {"a byte more", [](Bytes_& b) { b.push_back(0); }, NavMeshFile::Status::Damaged, "are there"},
        {"an input word flipped", [](Bytes_& b) { b[30] ^= 1; }, NavMeshFile::Status::Damaged, "their hash"},
        {"a tile byte flipped", [](Bytes_& b) { b[b.size() - 10] ^= 0x40; }, NavMeshFile::Status::Damaged,
         "checksum"},
        {"another level's mesh", [&](Bytes_& b) {
             const fs::path scratch = fs::temp_directory_path() / ("tf_navfile_other_" + std::to_string(::getpid()));
             const Inputs moved = Level(2.0f);
             EXPECT_EQ(NavMeshFile::Write(scratch, moved.Key(), Built(moved)), "");
             b = Bytes(scratch);
             fs::remove(scratch);
         }, NavMeshFile::Status::Stale, "other geometry or build settings"},
    };
    for (const Case& c : cases) {
        for (const bool writable : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (writable ? "" : ", read only"));
            Folder dir;
            test::TestEngine engine;
            const NavMeshFileSlot slot{dir.path / "level.navmesh", writable};
            ASSERT_EQ(NavMeshFile::Write(slot.file, in.Key(), Built(in)), "");
            Bytes_ bytes = Bytes(slot.file);
            c.spoil(bytes);
            SetBytes(slot.file, bytes);

            const NavMeshFile::ReadResult r = NavMeshFile::Read(slot.file, in.Key());
            EXPECT_EQ(r.status, c.status);
            EXPECT_NE(r.why.find(c.says), std::string::npos) << r.why;

            EXPECT_EQ(BuildThrough(in, slot)->PolygonCount(), PolygonsOfFresh(in));
            const auto warnings = engine.Log().Texts(spdlog::level::warn);
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_NE(warnings[0].find(slot.file.string()), std::string::npos) << warnings[0];
            EXPECT_NE(warnings[0].find(c.says), std::string::npos) << warnings[0];
            if (writable) {
                EXPECT_EQ(NavMeshFile::Read(slot.file, in.Key()).status, NavMeshFile::Status::Loaded);
            } else {
                EXPECT_EQ(Bytes(slot.file), bytes);
            }
        }
    }
}

// A tile whose counts do not fit its size would have Detour read past it: refused even with every
// checksum right (a file written by hand, or by a build of another Detour).
TEST(NavMeshFile, ATileWhoseCountsDoNotFitItsSizeIsRefused) {
    Folder dir;
    const fs::path file = dir.path / "level.navmesh";
    const Inputs in = Level();
    NavMeshData data = Built(in);
    dtMeshHeader header;
    std::memcpy(&header, data.tile.data(), sizeof header);
    header.polyCount += 1000;
    std::memcpy(data.tile.data(), &header, sizeof header);
    ASSERT_EQ(NavMeshFile::Write(file, in.Key(), data), "");
    const NavMeshFile::ReadResult r = NavMeshFile::Read(file, in.Key());
    EXPECT_EQ(r.status, NavMeshFile::Status::Damaged);
    EXPECT_NE(r.why.find("do not match its size"), std::string::npos) << r.why;
}

TEST(NavMeshFile, AFileThatCannotBeWrittenLeavesTheMeshBuilt) {
    Folder dir;
    test::TestEngine engine;
    SetBytes(dir.path / "plain", {1, 2, 3});
    const NavMeshFileSlot slot{dir.path / "plain" / "level.navmesh", true};  // under a file: no folder there
    const Inputs in = Level();
    EXPECT_EQ(BuildThrough(in, slot)->PolygonCount(), PolygonsOfFresh(in));
    EXPECT_EQ(engine.Log().Count("cannot be made"), 1u);
    EXPECT_EQ(Bytes(dir.path / "plain"), (std::vector<unsigned char>{1, 2, 3}));
}

TEST(NavMeshFile, FileNamesAreTheSceneNameMadePlain) {
    EXPECT_EQ(NavMeshFile::FileName("Level 8").rfind("Level_8-", 0), 0u);
    EXPECT_EQ(NavMeshFile::FileName("Level 8").size(), std::string("Level_8-12345678.navmesh").size());
    for (const char* name : {"../../etc/passwd", "a/b", "/abs", "", "..", "C:\\x"}) {
        SCOPED_TRACE(name);
        const std::string f = NavMeshFile::FileName(name);
        EXPECT_EQ(fs::path(f).filename().string(), f);
        EXPECT_EQ(f.find('/'), std::string::npos);
        EXPECT_NE(f.rfind(".navmesh"), std::string::npos);
        EXPECT_NE(f.substr(0, 2), "..");
    }
    EXPECT_NE(NavMeshFile::FileName("a b"), NavMeshFile::FileName("a_b"));
    EXPECT_EQ(NavMeshFile::FileName("a b"), NavMeshFile::FileName("a b"));
}

// The world keeps each scene's mesh under the folder it is given, and the next engine (the process's
// cache emptied, as in a new run) reads it: here the file is swapped for one that holds an open floor's
// tile under the same inputs, and the next engine's path runs straight through the wall.
TEST(NavMeshFile, ASceneLoadedAgainReadsItsMeshFromTheFolder) {
    io::RegisterCoreTypes();
    RegisterPhysicsTypes();
    RegisterNavTypes();
    Folder dir;
    const std::string src = test::SourceDir() + "/tests/platform/nav";
    const fs::path file = dir.path / NavMeshFile::FileName("Around Wall");
    std::vector<NavPath> paths;
    for (int run = 0; run < 2; ++run) {
        NavMeshCache::Shared().Clear();
        test::TestEngine engine;
        NavMeshWorld& world = engine->Get<NavMeshWorld>();
        world.UseFiles(NavMeshFileStore{dir.path, true});
        engine.LoadScene([&] { io::LoadSceneFile(src + "/around_wall.json", test::SourceDir() + "/assets"); },
                         "Around Wall");
        paths.push_back(world.CalculatePath({0, 0, -5}, {0, 0, 5}));
        ASSERT_TRUE(fs::exists(file));
        EXPECT_TRUE(engine.Log().Texts(spdlog::level::warn).empty());
        if (run == 0) {
            // The inputs' words follow magic, version, byte order, hash and their count.
            const auto bytes = Bytes(file);
            std::uint32_t words = 0;
            std::memcpy(&words, bytes.data() + 24, sizeof words);
            NavMeshCache::Key key(words);
            std::memcpy(key.data(), bytes.data() + 28, words * sizeof(std::uint32_t));
            Inputs open = Level();
            open.obstacles.clear();
            ASSERT_EQ(NavMeshFile::Write(file, key, Built(open)), "");
        }
    }
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].status, NavPathStatus::Complete);
    EXPECT_GT(paths[0].corners.size(), 2u);  // round the wall
    EXPECT_EQ(paths[1].status, NavPathStatus::Complete);
    EXPECT_EQ(paths[1].corners.size(), 2u);  // the file's open floor
}

}  // namespace
}  // namespace tf::engine
