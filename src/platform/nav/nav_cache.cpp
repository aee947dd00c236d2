/*
 * Maps the exact bits of a mesh build's inputs to a shared future of its result, so that callers
 * asking for the same inputs at once share one build. Get looks the key up under the lock, then
 * either waits on the entry's future or puts a new entry in front and builds. Building and waiting
 * happen with the mutex released; it guards the entry list and the counters. The list runs in
 * order of use, which eviction goes by.
 */
#include "platform/nav/nav_cache.h"

#include <algorithm>
#include <bit>

#include "platform/nav/nav_mesh.h"

namespace tf::engine {

// At a capacity of 0, the trim in Get would drop the entry it had just put in front.
NavMeshCache::NavMeshCache(std::size_t capacity) : _capacity(std::max<std::size_t>(capacity, 1)) {}

NavMeshCache& NavMeshCache::Shared() {
    static NavMeshCache cache(kSharedCapacity);
    return cache;
}

NavMeshCache::Key NavMeshCache::MakeKey(const NavMeshBuildSettings& s, std::span<const ColliderShape> walkables,
                                        std::span<const ColliderShape> obstacles) {
    // Bits, not values: -0 and 0 or two NaNs may build alike, but nothing is assumed about what the
    // builder makes of them.
    Key key;
    // Seven words for the six settings and the walkable count, then 13 a shape: 2 walkables and 1
    // obstacle make 7 + 39 = 46.
    key.reserve(7 + 13 * (walkables.size() + obstacles.size()));
    auto put = [&](float v) { key.push_back(std::bit_cast<std::uint32_t>(v)); };
    for (const float v : {s.agentRadius, s.agentHeight, s.maxClimb, s.maxSlope, s.cellSize, s.cellHeight}) put(v);
    key.push_back(static_cast<std::uint32_t>(walkables.size()));
    for (const auto shapes : {walkables, obstacles})
        for (const ColliderShape& c : shapes) {
            key.push_back(static_cast<std::uint32_t>(c.kind));
            for (const float v : {c.center.x, c.center.y, c.center.z, c.rotation.x, c.rotation.y, c.rotation.z,
                                  c.rotation.w, c.halfExtents.x, c.halfExtents.y, c.halfExtents.z, c.radius,
                                  c.halfHeight})
                put(v);
        }
    return key;
}

std::uint64_t NavMeshCache::HashKey(const Key& key) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const std::uint32_t v : key) hash = (hash ^ v) * 1099511628211ull;
    return hash;
}

std::shared_ptr<const NavMeshData> NavMeshCache::Get(const NavMeshBuildSettings& settings,
                                                     std::span<const ColliderShape> walkables,
                                                     std::span<const ColliderShape> obstacles,
                                                     const Builder& build) {
    Key key = MakeKey(settings, walkables, obstacles);
    const std::uint64_t hash = HashKey(key);

    std::promise<std::shared_ptr<const NavMeshData>> promise;
    std::uint64_t id = 0;
    Result found;
    {
        std::lock_guard lock(_mutex);
        const auto it = std::find_if(_entries.begin(), _entries.end(),
                                     [&](const Entry& e) { return e.hash == hash && e.key == key; });
        if (it != _entries.end()) {
            _entries.splice(_entries.begin(), _entries, it);
            ++_hits;
            found = it->result;
        } else {
            id = _nextId++;
            // Eviction may hit an entry still being built. Its waiters hold their own copies of
            // the future and get the result all the same.
            _entries.push_front({id, hash, std::move(key), promise.get_future().share()});
            while (_entries.size() > _capacity) _entries.pop_back();
        }
    }
    // Outside the lock: another thread may still be building it.
    if (found.valid()) return found.get();
    try {
        auto data = std::make_shared<const NavMeshData>(build());
        promise.set_value(data);
        return data;
    } catch (...) {
        {
            std::lock_guard lock(_mutex);
            // Done before the exception is set, so that a waiter who retries at once builds anew
            // instead of finding the failed future.
            std::erase_if(_entries, [&](const Entry& e) { return e.id == id; });
        }
        promise.set_exception(std::current_exception());
        throw;
    }
}

std::size_t NavMeshCache::Size() const {
    std::lock_guard lock(_mutex);
    return _entries.size();
}

std::uint64_t NavMeshCache::Hits() const {
    std::lock_guard lock(_mutex);
    return _hits;
}

void NavMeshCache::Clear() {
    std::lock_guard lock(_mutex);
    _entries.clear();
}

}  // namespace tf::engine
