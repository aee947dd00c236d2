#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/nav/nav_cache.h"

namespace tf::engine {

// A built navigation mesh kept on disk between runs, so that a level's next load skips voxelising it.
// One file per scene; it holds the exact inputs it was built from (settings and every shape's bits) and is
// used only for those same inputs. Nothing in it is trusted before it is checked: its magic, format
// version, the inputs' hash and bits, its size, a checksum of the tile and the tile's own header.
//
// Layout (native byte order, which the byte-order mark checks): "TFNAVMSH", u32 version, u32 byte-order
// mark, u64 inputs' hash, u32 input word count, the input words, i32 polygon count, u64 tile size,
// u64 tile checksum, the tile.
struct NavMeshFile {
    static constexpr std::uint32_t kVersion = 1;

    enum class Status {
        Loaded,   // the data for these inputs
        Missing,  // no file yet
        Stale,    // a sound file of other inputs (the level or the build settings changed)
        Damaged,  // not a mesh file of this version, cut short, or its bytes do not add up
    };
    struct ReadResult {
        Status status = Status::Missing;
        NavMeshData data;
        std::string why;  // for Stale and Damaged: what was found
    };
    static ReadResult Read(const std::filesystem::path& file, const NavMeshCache::Key& key);

    // Writes the file whole or not at all: into a temporary file beside it, flushed to disk, then renamed
    // over it, so that a reader (another process too) sees the old file or the new one. Makes the folder
    // when absent. Returns an empty string, or why it could not be written.
    static std::string Write(const std::filesystem::path& file, const NavMeshCache::Key& key,
                             const NavMeshData& data);

    // The file name for a scene: its name with anything but letters, digits, '-' and '_' made '_', and a
    // hash of the exact name (two names that map alike get files of their own). Never a path of its own.
    static std::string FileName(std::string_view sceneName);
};

// The folder of the data directory that holds the mesh files.
inline constexpr const char* kNavMeshFolderName = "navmesh";

// Where an engine keeps its navigation mesh files, and whether it may write them.
struct NavMeshFileStore {
    std::filesystem::path folder;
    // False while another process uses the data folder: files are read, never written.
    bool writable = true;
};

// One mesh's file: read before building, written after a build.
struct NavMeshFileSlot {
    std::filesystem::path file;
    bool writable = true;
};

}  // namespace tf::engine
