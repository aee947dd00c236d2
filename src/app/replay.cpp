/*
 * Hashes the match state at the end of each frame, writes the hashes and the objects' changes
 * where asked, and compares the run with a recorded one. HashSystem does the work of a frame and
 * keeps the results in a HashWatch, which the function from WatchHashes attaches to it. At the
 * first hash that differs, the recorded changes are replayed up to that frame and held against
 * ObjectStates to name the objects. Finish belongs after the last frame, to notice a run shorter
 * than its recording. RecordingInput stands apart: it keeps the input's changes and gives them out
 * as JSON.
 */
#include "app/replay.h"

#include <charconv>
#include <fstream>
#include <unordered_map>

#include <fmt/format.h>

#include "app/sim.h"
#include "app/soak.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/core/core.h"
#include "platform/rope/simulated_rope.h"
#include "ropes/rope.h"

namespace tf::app {
namespace {
using namespace tf::engine;

// Folds the bytes of the values it is given into one 64-bit number, so both the values and their
// order count. Add returns the digest itself, which lets several values be chained into one
// aspect.
class Digest {
public:
    template <class T>
    Digest& Add(const T& v) {
        // The bytes are read straight from the object's memory, so a type that manages its content
        // elsewhere, such as std::string, is refused at compile time.
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* b = reinterpret_cast<const unsigned char*>(&v);
        for (std::size_t i = 0; i < sizeof v; ++i) _h = (_h ^ b[i]) * 0x100000001b3ull;
        return *this;
    }
    Digest& Add(Vector3 v) { return Add(std::array<float, 3>{v.x, v.y, v.z}); }
    Digest& Add(Quaternion q) { return Add(std::array<float, 4>{q.w, q.x, q.y, q.z}); }
    std::uint64_t Value() const { return _h; }

private:
    std::uint64_t _h = kHashChainStart;
};

// Activity, position, rotation and scale are there for each object; the other aspects are appended
// only when their component is found, so the length of the list depends on what the object
// carries.
ObjectState StateOf(const SceneObject& o, std::string path) {
    ObjectState s{std::move(path), {}};
    const Transform& t = o.GetTransform();
    Digest active;
    active.Add(o.ActiveInHierarchy());
    for (const auto& c : o.Components()) active.Add(c->IsEnabled());
    // The pose relative to the parent: a parent that moved is named, not each child it carried (the frame
    // hash's world poses differ exactly when some local pose on the way up does).
    s.aspects = {{"activity", active.Value()},
                 {"position", Digest().Add(t.LocalPosition()).Value()},
                 {"rotation", Digest().Add(t.LocalRotation()).Value()},
                 {"scale", Digest().Add(t.LocalScale()).Value()}};
    if (const Building* b = o.GetComponent<Building>()) {
        s.aspects.emplace_back("points", Digest().Add(b->TotalPoints()).Add(b->TeamId()).Add(b->IsProducing()).Value());
        // Only the numbers of ropes count here, not which ropes they are.
        s.aspects.emplace_back("ropes", Digest().Add(b->SettedRopes().size()).Add(b->PickedRopes().size()).Value());
    }
    if (const Rope* r = o.GetComponent<Rope>())
        s.aspects.emplace_back("rope", Digest().Add(r->IsConnected()).Add(r->IsTorn()).Add(r->TeamId()).Value());
    if (const Team* team = o.GetComponent<Team>()) s.aspects.emplace_back("team", Digest().Add(team->TeamId()).Value());
    if (const SimulatedRope* r = o.GetComponent<SimulatedRope>()) {
        Digest d;
        const int n = r->ActiveParticleCount();
        // The count goes in ahead of the positions, so a rope that gains or loses a particle
        // changes the digest from its first bytes on.
        d.Add(n);
        for (int i = 0; i < n; ++i) d.Add(r->ParticlePosition(i));
        s.aspects.emplace_back("particles", d.Value());
    }
    return s;
}

// A path as one field of a line: backslash, tab, newline and return escaped, any other byte as it is.
std::string EscapePath(std::string_view path) {
    std::string out;
    for (char c : path) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}
// Reverses EscapePath: the four characters a, backslash, t, b become a, tab, b. A backslash at the
// very end or before an unknown letter gives nullopt, which makes ReadObjectsAt give up on the
// file.
std::optional<std::string> UnescapePath(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (++i == field.size()) return std::nullopt;
        switch (field[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return std::nullopt;
        }
    }
    return out;
}

using StateMap = std::unordered_map<std::string, std::vector<std::pair<std::string, std::uint64_t>>>;

// "FRAME\tPATH\tASPECT\tHEX" for an aspect that changed, "FRAME\tPATH\tgone" for an object that left.
void WriteChanges(std::ostream& out, std::int64_t frame, const std::vector<ObjectState>& now, StateMap& before) {
    // Collects this frame's objects; whatever is in `before` but not in here has left the scenes.
    StateMap seen;
    for (const ObjectState& o : now) {
        const auto it = before.find(o.object);
        const std::string path = EscapePath(o.object);
        for (std::size_t i = 0; i < o.aspects.size(); ++i) {
            const auto& [aspect, digest] = o.aspects[i];
            // An object not met before has no entry, so each of its aspects is written. On the
            // first frame, with `before` still empty, that is the whole scene.
            const bool same = it != before.end() && i < it->second.size() && it->second[i] == o.aspects[i];
            if (!same) out << frame << '\t' << path << '\t' << aspect << '\t' << fmt::format("{:016x}", digest) << '\n';
        }
        if (it != before.end() && it->second.size() > o.aspects.size())  // a component left: the aspect goes
            for (std::size_t i = o.aspects.size(); i < it->second.size(); ++i)
                out << frame << '\t' << path << '\t' << it->second[i].first << '\t' << "gone\n";
        seen.emplace(o.object, o.aspects);
    }
    std::vector<std::string> gone;  // sorted: the file must not depend on the map's order
    for (const auto& [object, aspects] : before)
        if (!seen.contains(object)) gone.push_back(object);
    std::sort(gone.begin(), gone.end());
    for (const std::string& object : gone) out << frame << '\t' << EscapePath(object) << "\tgone\n";
    // This frame becomes the base for the next call. Without it a change would be written again in
    // each later frame.
    before = std::move(seen);
}

// The objects' aspects at `frame` as a companion file tells them; nullopt when it cannot be read.
struct Recorded {
    std::vector<std::string> order;  // first seen first
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::uint64_t>>> aspects;
};
// Replays the change lines from the start up to and including `frame`, so the result is the full
// state and not just that frame's lines: a digest last written at frame 3 still stands when frame
// 50 is asked for.
std::optional<Recorded> ReadObjectsAt(const std::filesystem::path& file, std::int64_t frame) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Recorded r;
    for (std::string line; std::getline(in, line);) {
        std::int64_t f = 0;
        const auto [at, ec] = std::from_chars(line.data(), line.data() + line.size(), f);
        // The frame number must be followed by a tab. An empty line or a bare number makes the
        // whole file count as unreadable.
        if (ec != std::errc() || at == line.data() + line.size() || *at != '\t') return std::nullopt;
        // Relies on the lines being in frame order, as WriteChanges leaves them when called frame
        // by frame.
        if (f > frame) break;
        std::vector<std::string_view> fields;  // PATH gone, or PATH ASPECT (HEX or gone)
        // Splits the rest at its tabs. Tabs inside a path were escaped, so each one found here
        // separates two fields. The views point into `line` and hold only for this round of the
        // loop.
        for (std::string_view rest(at + 1, static_cast<std::size_t>(line.data() + line.size() - at - 1));;) {
            const std::size_t tab = rest.find('\t');
            fields.push_back(rest.substr(0, tab));
            if (tab == std::string_view::npos) break;
            rest.remove_prefix(tab + 1);
        }
        if (fields.size() != 2 && fields.size() != 3) return std::nullopt;
        const std::optional<std::string> path = UnescapePath(fields[0]);
        if (!path) return std::nullopt;
        const std::string& object = *path;
        if (fields.size() == 2) {
            if (fields[1] != "gone") return std::nullopt;
            // An object that left gives up its place in the order too; if it comes back later, it
            // is listed at the end.
            if (r.aspects.erase(object)) std::erase(r.order, object);
            continue;
        }
        auto [it, fresh] = r.aspects.try_emplace(object);
        if (fresh) r.order.push_back(object);
        auto& list = it->second;
        const std::string_view aspect = fields[1], digest = fields[2];
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.first == aspect; });
        if (digest == "gone") {
            if (found != list.end()) list.erase(found);
            continue;
        }
        std::uint64_t value = 0;
        if (std::from_chars(digest.data(), digest.data() + digest.size(), value, 16).ec != std::errc()) return std::nullopt;
        if (found != list.end())
            found->second = value;
        else
            list.emplace_back(std::string(aspect), value);
    }
    return r;
}

// The objects and aspects of `now` that the recording does not share, in scene order, then the recorded
// objects the run lacks: the first, and a few more to tell cause from consequence.
std::string Differences(const std::vector<ObjectState>& now, const Recorded& recorded) {
    std::vector<std::string> found;
    std::unordered_map<std::string, const ObjectState*> mine;
    for (const ObjectState& o : now) {
        mine.emplace(o.object, &o);
        const auto it = recorded.aspects.find(o.object);
        // Without a recorded entry there is nothing to compare, so the object is reported as a
        // whole and its aspects are passed over.
        if (it == recorded.aspects.end()) {
            found.push_back(fmt::format("object \"{}\" is in this run only", o.object));
            continue;
        }
        for (const auto& [aspect, digest] : o.aspects) {
            const auto theirs =
                std::find_if(it->second.begin(), it->second.end(), [&](const auto& a) { return a.first == aspect; });
            if (theirs == it->second.end() || theirs->second != digest) {
                found.push_back(fmt::format("object \"{}\" {}", o.object, aspect));
                // One entry per object is enough: the first aspect that differs names it, and the
                // limit below is left for other objects.
                break;
            }
        }
    }
    for (const std::string& object : recorded.order)
        if (!mine.contains(object)) found.push_back(fmt::format("object \"{}\" is missing from this run", object));
    if (found.empty()) return "no object differs from the objects file (it and the hash file disagree)";
    std::string out = found.front();
    constexpr std::size_t kMore = 3;
    // Six findings come out as the first, "; then " the second, ", " the third and the fourth, and
    // " and 2 more".
    for (std::size_t i = 1; i < found.size() && i <= kMore; ++i) out += (i == 1 ? "; then " : ", ") + found[i];
    if (found.size() > kMore + 1) out += fmt::format(" and {} more", found.size() - kMore - 1);
    return out;
}

// Idle until `watch` is set. The hash, the chain and the files come first and the comparison last,
// because the comparison leaves the method early.
class HashSystem final : public EngineSystem {
public:
    static constexpr int kOrder = 1000001;  // after every other system of the frame, soak's watcher too

    void EndOfFrame() override {
        if (!watch) return;
        Engine& e = Engine::Require();
        const std::uint64_t h = MatchStateHash(e);
        // The chain and the frame count go on after a mismatch, so they cover the whole run and
        // not just the part that agreed.
        watch->chain = MixHash(watch->chain, h);
        ++watch->frames;
        if (watch->hashes) *watch->hashes << e.FrameCount() << ' ' << fmt::format("{:016x}", h) << '\n';
        if (watch->objects) WriteChanges(*watch->objects, e.FrameCount(), ObjectStates(e), _before);
        // Only the first mismatch is kept; what follows it is likely a consequence, and the
        // message must not be overwritten.
        if (!watch->against || watch->mismatch) return;
        const auto& expected = *watch->against;
        if (watch->nextExpected >= expected.size()) {
            watch->mismatch = fmt::format("frame {}: the hash file ends before it", e.FrameCount());
            return;
        }
        // Entries are taken by position, one per frame, and not looked up by number. If the run is
        // at frame 8 and the next entry says 9, the check below reports the file's frame 9 in its
        // place.
        const FrameHash& want = expected[watch->nextExpected++];
        if (want.frame != e.FrameCount()) {
            watch->mismatch = fmt::format("frame {}: the hash file has frame {} in its place", e.FrameCount(), want.frame);
        } else if (want.hash != h) {
            watch->mismatch = fmt::format("frame {}: hash {:016x}, the file has {:016x}", e.FrameCount(), h, want.hash);
            // The second pass, once: the companion replayed up to this frame.
            if (watch->againstObjects.empty()) return;
            // The companion file is opened only here, so a run that agrees never reads it.
            const auto recorded = ReadObjectsAt(watch->againstObjects, e.FrameCount());
            watch->firstObject = fmt::format(
                "first differs at frame {}: {}", e.FrameCount(),
                recorded ? Differences(ObjectStates(e), *recorded)
                         : fmt::format("(no object named: {} is not an objects file)", watch->againstObjects.generic_string()));
        }
    }
    // Not owned: the HashWatch has to live as long as frames are run with it attached.
    HashWatch* watch = nullptr;

private:
    // The aspects of the last frame written, by path; stays empty when no object changes are asked
    // for.
    StateMap _before;
};

// An unset joystick equals only another unset one, so letting go of the stick counts as a change
// even if it stood at the centre.
bool SameState(const InputState& a, const InputState& b) {
    return a.pointerHeld == b.pointerHeld && a.pointerPosition == b.pointerPosition && a.joystick == b.joystick;
}
}  // namespace

std::uint64_t MixHash(std::uint64_t chain, std::uint64_t frameHash) {
    // Takes the eight bytes lowest first by shifting, not from memory, so the result does not
    // depend on the machine's byte order.
    for (int i = 0; i < 8; ++i) chain = (chain ^ ((frameHash >> (8 * i)) & 0xff)) * 0x100000001b3ull;
    return chain;
}

// Throws at the first line of another form. Blank lines are skipped but still counted, so the
// number in the message is the line's place in the file.
std::vector<FrameHash> ReadFrameHashes(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw SimError{fmt::format("--hash-against: cannot read {}", file.generic_string()), 2};
    std::vector<FrameHash> out;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty()) continue;
        FrameHash f;
        const char* p = line.data();
        const char* end = p + line.size();
        auto [at, ec] = std::from_chars(p, end, f.frame);
        // The end must be checked before `*at` is read: in a line holding only "12" the number
        // stops at the end of the text.
        bool ok = ec == std::errc() && at < end && *at == ' ';
        if (ok) {
            const char* hex = at + 1;
            auto [at2, ec2] = std::from_chars(hex, end, f.hash, 16);
            // The digits must be valid, run to the end of the line and be exactly 16: "12 ff"
            // fails on its length although ff is a number.
            ok = ec2 == std::errc() && at2 == end && end - hex == 16;
        }
        if (!ok)
            throw SimError{fmt::format("--hash-against: {}:{}: \"{}\" is not \"frame hash\" (a frame number and "
                                       "16 hex digits)",
                                       file.generic_string(), n, line),
                           2};
        out.push_back(f);
    }
    return out;
}

// Puts the engine's own entry first, then the objects of both scenes, each parent ahead of its
// children.
std::vector<ObjectState> ObjectStates(Engine& e) {
    std::vector<ObjectState> out;
    {
        RandomSource copy = e.Rng();  // drawing from a copy tells the state without moving the match's
        out.push_back({"(engine)",
                       {{"time", Digest().Add(e.FrameCount()).Add(e.Now()).Value()},
                        {"random", Digest().Add(copy.NextU32()).Value()},
                        {"routines", Digest().Add(e.Routines().ActiveCount()).Value()}}});
    }
    // Depth first in child order, without recursion (hierarchies may be deep); both scenes' roots are one
    // list of siblings.
    struct Item {
        Transform* t;
        std::string path;
    };
    std::vector<Item> stack;
    auto pushChildren = [&stack](const std::vector<Transform*>& children, const std::string& parent) {
        std::unordered_map<std::string, int> seen;
        std::vector<Item> named;
        for (Transform* c : children) {
            const std::string& name = c->GetObject().Name();
            // Counts the siblings of one name: the second "Rope" under "Arm" becomes "Arm/Rope#2",
            // the third "Arm/Rope#3", while the first keeps its plain name.
            const int n = ++seen[name];
            named.push_back({c, (parent.empty() ? "" : parent + "/") + (n == 1 ? name : fmt::format("{}#{}", name, n))});
        }
        // Pushed last to first, because the stack hands back the latest one first; the children
        // then come out in their own order.
        for (auto it = named.rbegin(); it != named.rend(); ++it) stack.push_back(std::move(*it));
    };
    std::vector<Transform*> roots;
    for (Scene* scene : {&e.ActiveScene(), &e.PersistentScene()})
        for (const auto& r : scene->Roots()) roots.push_back(&r->GetTransform());
    pushChildren(roots, "");
    while (!stack.empty()) {
        // Moved out before the children are pushed, since a growing vector would leave a reference
        // into it dangling.
        Item item = std::move(stack.back());
        stack.pop_back();
        out.push_back(StateOf(item.t->GetObject(), item.path));
        std::vector<Transform*> children;
        for (std::size_t i = 0; i < item.t->ChildCount(); ++i) children.push_back(item.t->GetChild(i));
        pushChildren(children, out.back().object);
    }
    return out;
}

// Adds to the full name and replaces no extension: "run.txt" gets "run.txt.objects".
std::filesystem::path ObjectsFileOf(const std::filesystem::path& hashFile) {
    return std::filesystem::path(hashFile.string() + ".objects");
}

// Covers what the check per frame cannot see. With 100 recorded frames and a run of 90,
// nextExpected is 90, the index of the first entry not met. An earlier mismatch is left as it is,
// and an empty recording never gets to back().
void HashWatch::Finish() {
    if (against && !mismatch && nextExpected < against->size())
        mismatch = fmt::format("frame {}: the run ended before it, the hash file goes on to frame {}",
                               (*against)[nextExpected].frame, against->back().frame);
}

std::function<void()> WatchHashes(HashWatch& watch) {
    // Captures by reference, so `watch` must outlive the returned function. The engine is looked
    // up when the function is called, not when it is made.
    return [&watch] { Engine::Require().Get<HashSystem>().watch = &watch; };
}

void RecordingInput::Fill(std::int64_t frame, double time, InputState& state) {
    if (_inner) _inner->Fill(frame, time, state);
    // A state that stays the same for 300 frames takes one sample, with the time it began. The
    // first call stores one in any case.
    if (_samples.empty() || !SameState(_samples.back().state, state)) _samples.push_back({time, state});
}

std::string RecordingInput::ToJson() const {
    std::string out = "{\n  \"samples\": [";
    for (std::size_t i = 0; i < _samples.size(); ++i) {
        const auto& [time, s] = _samples[i];
        // Shortest round-trip numbers: the replay meets the very times and axes of the run.
        out += fmt::format("{}\n    {{\"time\": {}, \"pointer\": {}, \"position\": [{}, {}], \"joystick\": ",
                           i ? "," : "", time, s.pointerHeld, s.pointerPosition.x, s.pointerPosition.y);
        // Writing null keeps an unset joystick apart from one resting at [0, 0].
        out += s.joystick ? fmt::format("[{}, {}]}}", s.joystick->x, s.joystick->y) : std::string("null}");
    }
    out += "\n  ]\n}\n";
    return out;
}

}  // namespace tf::app
