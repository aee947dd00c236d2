// A run keeps each level's navigation mesh in its data folder and the next run reads it.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include "app/run/sim.h"
#include "platform/nav/nav_cache.h"
#include "platform/nav/nav_mesh_file.h"
#include "support/test_engine.h"

namespace tf::app {
namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path = fs::temp_directory_path() / ("tf_navfiles_" + std::to_string(::getpid()));
    Folder() { fs::remove_all(path); }
    ~Folder() { fs::remove_all(path); }
};

std::vector<char> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A second of Level 8, as a new process would play it (the process's mesh cache empty).
std::string Play(const fs::path& data) {
    engine::NavMeshCache::Shared().Clear();
    std::ostringstream log;
    SimOptions o;
    o.scene = "Level 8";
    o.seconds = 1.0;
    o.assets = test::SourceDir() + "/assets";
    o.dataDir = data.string();
    o.date = "2026-01-05";
    o.logSinks.push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
    RunSim(o);
    return log.str();
}

TEST(NavMeshFiles, ARunKeepsTheLevelsMeshAndTheNextRunReadsItOrRebuildsABrokenOne) {
    Folder dir;
    const fs::path file = dir.path / engine::kNavMeshFolderName / engine::NavMeshFile::FileName("Level 8");
    EXPECT_EQ(Play(dir.path).find("navigation mesh file"), std::string::npos);
    ASSERT_TRUE(fs::exists(file));
    const std::vector<char> kept = Bytes(file);
    ASSERT_GT(kept.size(), 1000u);

    // Read as it is: no word about it, nothing rewritten.
    const auto written = fs::last_write_time(file);
    EXPECT_EQ(Play(dir.path).find("navigation mesh file"), std::string::npos);
    EXPECT_EQ(Bytes(file), kept);
    EXPECT_EQ(fs::last_write_time(file), written);

    // Cut short (a crash mid-copy, a full disk): named in a warning, rebuilt and put right.
    std::vector<char> cut(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(kept.size() / 2));
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(cut.data(), static_cast<std::streamsize>(cut.size()));
    const std::string log = Play(dir.path);
    EXPECT_NE(log.find("navigation mesh file " + file.string()), std::string::npos) << log;
    EXPECT_NE(log.find("cut short"), std::string::npos) << log;
    EXPECT_EQ(Bytes(file), kept);
}

}  // namespace
}  // namespace tf::app
