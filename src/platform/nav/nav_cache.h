#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/physics/shape.h"

namespace tf::engine {

struct NavMeshBuildSettings;

// What a build of one navigation mesh produced: Detour's tile bytes as they came out of the builder,
// before any dtNavMesh took them (adding a tile writes its links into the bytes, so each mesh gets a copy).
struct NavMeshData {
    std::vector<unsigned char> tile;  // empty: no walkable polygon
    int polygonCount = 0;
};

// Built navigation data shared by every engine of the process, keyed by the exact bits of the build's
// inputs. A batch plays the same level on many threads, one match after another, and each load would
// voxelise the same colliders again; the build is a pure function of its inputs, so whichever thread
// builds first, every engine gets the same bytes. Holds the `capacity` entries used last; a lookup that
// finds another thread building the same inputs waits for its result instead of building too.
class NavMeshCache {
public:
    explicit NavMeshCache(std::size_t capacity);
    NavMeshCache(const NavMeshCache&) = delete;
    NavMeshCache& operator=(const NavMeshCache&) = delete;

    // The process's cache, which every engine's navigation builds through.
    static NavMeshCache& Shared();
    static constexpr std::size_t kSharedCapacity = 8;

    using Builder = std::function<NavMeshData()>;
    // The data built from these inputs: found, or made by `build` (outside the lock) and kept. An
    // exception from `build` reaches every caller waiting for it, and nothing is kept.
    std::shared_ptr<const NavMeshData> Get(const NavMeshBuildSettings& settings,
                                           std::span<const ColliderShape> walkables,
                                           std::span<const ColliderShape> obstacles, const Builder& build);

    std::size_t Size() const;
    // Lookups answered without building, waits for another caller's build included.
    std::uint64_t Hits() const;
    void Clear();

    // The inputs' bits in order; the walkable count separates the walkables from the obstacles.
    using Key = std::vector<std::uint32_t>;
    static Key MakeKey(const NavMeshBuildSettings& settings, std::span<const ColliderShape> walkables,
                       std::span<const ColliderShape> obstacles);
    static std::uint64_t HashKey(const Key& key);

private:
    using Result = std::shared_future<std::shared_ptr<const NavMeshData>>;
    struct Entry {
        std::uint64_t id;  // tells a failed build's own entry apart from a later one of the same key
        std::uint64_t hash;
        Key key;
        Result result;  // ready once built
    };
    mutable std::mutex _mutex;
    std::list<Entry> _entries;  // used last first
    std::size_t _capacity;
    std::uint64_t _hits = 0;
    std::uint64_t _nextId = 0;
};

}  // namespace tf::engine
