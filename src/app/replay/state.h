#pragma once
// The one description of the game state after a frame: every object of the active and persistent scenes
// (and the engine itself) with its aspects as bytes, in one fixed order. The frame hash, the per-object
// digests of a replay and the soak's checks all read it.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tf::engine {
class Engine;
class SceneObject;
class Transform;
}  // namespace tf::engine

namespace tf::app {

// The first twelve are what the per-object digests name (in this order); the rest only the frame hash
// reads: an object's name (its path names it in the digests) and its world pose (the digests take the
// pose relative to the parent, so that a parent that moved is named rather than each child it carried).
enum class Aspect : std::uint8_t {
    kActivity, kPosition, kRotation, kScale, kPoints, kRopes, kRope, kTeam, kParticles, kTime, kRandom, kRoutines,
    kName, kWorldPosition, kWorldRotation,
};
inline constexpr int kDigestAspectCount = 12;
std::string_view AspectName(Aspect a);
bool InFrameHash(Aspect a);

class GameState {
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    // Node 0 is the engine (no object); the others depth first in child order, the active scene's roots
    // then the persistent scene's, as one list of siblings.
    struct Node {
        const engine::SceneObject* object = nullptr;
        std::uint32_t parent = kNone;
        int ordinal = 1;  // among its siblings of the same name, from 1
    };
    // Bytes of one aspect of one node (kNone: an object found by type outside the two scenes' trees, which
    // the hash still takes). An aspect may come in several entries: its bytes are their concatenation.
    struct Entry {
        std::uint32_t node = kNone;
        Aspect aspect = Aspect::kActivity;
        std::uint32_t offset = 0, size = 0;
        const engine::SceneObject* object = nullptr;  // null for the engine
    };

    // Describes the engine's state now; what was described before is replaced.
    void Visit(engine::Engine& e);

    const std::vector<Node>& Nodes() const { return _nodes; }
    const std::vector<Entry>& Entries() const { return _entries; }
    std::span<const unsigned char> Bytes(const Entry& entry) const {
        return {_bytes.data() + entry.offset, entry.size};
    }
    // The frame hash: FNV-1a over the bytes of the frame hash's aspects in order.
    std::uint64_t FrameHash() const { return _frameHash; }
    // The same without the engine's own aspects (clock, random source, routines): what the match shows.
    std::uint64_t PlayHash() const { return _playHash; }

private:
    class Writer;
    std::vector<Node> _nodes;
    std::vector<Entry> _entries;
    std::vector<unsigned char> _bytes;
    std::uint64_t _frameHash = 0, _playHash = 0;
    // Reused from frame to frame: this runs after every frame of a watched run.
    std::vector<std::pair<const engine::SceneObject*, std::uint32_t>> _index;
    struct Pending {
        const engine::Transform* transform;
        std::uint32_t parent;   // its node
        std::uint32_t sibling;  // its place among its parent's children (or the roots)
    };
    std::vector<Pending> _stack;
    std::vector<const engine::Transform*> _roots;
};

}  // namespace tf::app
