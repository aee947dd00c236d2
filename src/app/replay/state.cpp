/*
 * Flattens the state after a frame into one byte buffer, with a list of entries that say which
 * node and aspect each stretch belongs to. Visit writes the engine's clock and random source,
 * walks the trees of both scenes, then adds the game's own components by type, handing the values
 * to short-lived Writers. A Writer appends the bytes and carries the hash chains forward as it
 * goes, so both hashes are ready when the walk ends. Order is part of the result: moving a write
 * changes the hashes even when the state is the same.
 */
#include "app/replay/state.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "app/replay/digest.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/core/core.h"
#include "platform/rope/simulated_rope.h"
#include "ropes/rope.h"

namespace tf::app {
namespace {
using namespace tf::engine;

// Indexed by the value of Aspect, so the names must stand in the order of its enumerators.
constexpr std::array<std::string_view, 15> kAspectNames = {
    "activity", "position",  "rotation", "scale", "points",   "ropes",          "rope",          "team",
    "particles", "time",     "random",   "routines", "name", "world position", "world rotation"};
}  // namespace

std::string_view AspectName(Aspect a) {
    return kAspectNames[static_cast<std::size_t>(a)];
}

// Local poses are still stored as entries; Writer only keeps them out of both chains.
bool InFrameHash(Aspect a) {
    return a != Aspect::kPosition && a != Aspect::kRotation;
}

// Appends the bytes of one entry, and hashes them as they come: the frame hash and the match's hash are
// two chains of one loop, not two passes over the bytes.
class GameState::Writer : public ValueBytes<Writer> {
public:
    // The entry starts where the buffer ends now, so one Writer must be done before the next adds
    // bytes; interleaved, both entries would span the wrong ones. An object outside the trees
    // (kNone) counts for the play hash too, since only node 0 is left out.
    Writer(GameState& s, std::uint32_t node, const SceneObject* object, Aspect aspect)
        : _s(s), _entry(s._entries.size()), _frame(InFrameHash(aspect)), _play(_frame && node != 0) {
        _s._entries.push_back({node, aspect, static_cast<std::uint32_t>(_s._bytes.size()), 0, object});
    }
    Writer& Bytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        const std::size_t at = _s._bytes.size();
        _s._bytes.resize(at + n);
        std::memcpy(_s._bytes.data() + at, b, n);
        _s._entries[_entry].size += static_cast<std::uint32_t>(n);
        constexpr std::uint64_t kPrime = 0x100000001b3ull;
        // Both chains take the same step over the same bytes; they differ because the engine's
        // entries reach only the frame chain.
        if (_play) {
            std::uint64_t f = _s._frameHash, q = _s._playHash;
            for (std::size_t i = 0; i < n; ++i) {
                f = (f ^ b[i]) * kPrime;
                q = (q ^ b[i]) * kPrime;
            }
            _s._frameHash = f;
            _s._playHash = q;
        } else if (_frame) {
            _s._frameHash = Digest::From(_s._frameHash).Bytes(b, n).Value();
        }
        return *this;
    }

private:
    GameState& _s;
    std::size_t _entry;
    bool _frame, _play;
};

void GameState::Visit(Engine& e) {
    _nodes.clear();
    _entries.clear();
    _bytes.clear();
    _frameHash = _playHash = Digest::kStart;
    _nodes.push_back({});
    Writer(*this, 0, nullptr, Aspect::kTime).Add(e.FrameCount()).Add(e.Now());
    RandomSource copy = e.Rng();  // drawing from a copy tells the state without moving the match's
    Writer(*this, 0, nullptr, Aspect::kRandom).Add(copy.NextU32());

    // Without recursion (hierarchies may be deep); both scenes' roots are one list of siblings.
    _roots.clear();
    for (Scene* scene : {&e.ActiveScene(), &e.PersistentScene()})
        for (const auto& r : scene->Roots()) _roots.push_back(&r->GetTransform());
    _stack.clear();
    // Pushed last first, so that the first root is popped first and the nodes come out in child
    // order.
    for (std::size_t i = _roots.size(); i-- > 0;) _stack.push_back({_roots[i], kNone, static_cast<std::uint32_t>(i)});
    while (!_stack.empty()) {
        // A copy, because the pop and the pushes below would leave a reference dangling.
        const Pending at = _stack.back();
        _stack.pop_back();
        const Transform& t = *at.transform;
        const SceneObject& o = t.GetObject();
        const auto node = static_cast<std::uint32_t>(_nodes.size());
        int ordinal = 1;
        const Transform* parent = at.parent == kNone ? nullptr : &_nodes[at.parent].object->GetTransform();
        // Of siblings "Rope", "Base", "Rope", the last finds one earlier namesake and gets ordinal
        // 2.
        for (std::uint32_t j = 0; j < at.sibling; ++j)
            ordinal += (parent ? parent->GetChild(j) : _roots[j])->GetObject().Name() == o.Name();
        _nodes.push_back({&o, at.parent, ordinal});
        Writer(*this, node, &o, Aspect::kName).Add(o.Name());
        Writer(*this, node, &o, Aspect::kActivity).Add(o.ActiveInHierarchy());
        Writer(*this, node, &o, Aspect::kWorldPosition).Add(t.Position());
        Writer(*this, node, &o, Aspect::kWorldRotation).Add(t.Rotation());
        Writer(*this, node, &o, Aspect::kScale).Add(t.LocalScale());
        Writer enabled(*this, node, &o, Aspect::kActivity);
        for (const auto& c : o.Components()) enabled.Add(c->IsEnabled());
        Writer(*this, node, &o, Aspect::kPosition).Add(t.LocalPosition());
        Writer(*this, node, &o, Aspect::kRotation).Add(t.LocalRotation());
        for (std::size_t i = t.ChildCount(); i-- > 0;) _stack.push_back({t.GetChild(i), node, static_cast<std::uint32_t>(i)});
    }

    // The game's own state, by type.
    _index.clear();
    for (std::uint32_t i = 1; i < _nodes.size(); ++i) _index.emplace_back(_nodes[i].object, i);
    // Sorted by address for the lookup alone; this order must not reach the bytes, as addresses
    // can differ from run to run.
    std::sort(_index.begin(), _index.end());
    auto on = [&](const Component* c, Aspect a) {
        const SceneObject* o = &c->GetObject();
        // Node indices here start at 1, so a pair with 0 sorts just before the object's own entry.
        const auto it = std::lower_bound(_index.begin(), _index.end(), std::pair(o, std::uint32_t{0}));
        return Writer(*this, it != _index.end() && it->first == o ? it->second : kNone, o, a);
    };
    for (Building* b : FindObjectsOfType<Building>()) {
        on(b, Aspect::kPoints).Add(b->TotalPoints()).Add(b->TeamId());
        on(b, Aspect::kRopes).Add(b->SettedRopes().size()).Add(b->PickedRopes().size());
        on(b, Aspect::kPoints).Add(b->IsProducing());
    }
    for (Rope* r : FindObjectsOfType<Rope>()) on(r, Aspect::kRope).Add(r->IsConnected()).Add(r->IsTorn()).Add(r->TeamId());
    for (Team* t : FindObjectsOfType<Team>()) on(t, Aspect::kTeam).Add(t->TeamId());
    for (SimulatedRope* r : FindObjectsOfType<SimulatedRope>()) {
        Writer w = on(r, Aspect::kParticles);
        const int n = r->ActiveParticleCount();
        // The count goes first, so that the bytes also say how many positions follow.
        w.Add(n);
        for (int i = 0; i < n; ++i) w.Add(r->ParticlePosition(i));
    }
    Writer(*this, 0, nullptr, Aspect::kRoutines).Add(e.Routines().ActiveCount());
}

}  // namespace tf::app
