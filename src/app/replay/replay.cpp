/*
 * Follows a run through its game states, one hash per frame, and holds it against a recorded run.
 * HashWatch::ReadState is called with each frame's state: it extends the chain, writes the hash
 * and the object changes where asked, then compares. DigestObjects turns a state into a flat list
 * of objects with digests, which serves both WriteChanges and, after a mismatch, Differences;
 * ReadObjectsAt rebuilds the recorded side from the companion file. Finish comes after the last
 * frame. RecordingInput keeps the input's changes so that a later run can be fed the same.
 */
#include "app/replay/replay.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <fstream>
#include <unordered_map>

#include <fmt/format.h>

#include "app/replay/digest.h"
#include "app/run/sim.h"
#include "app/replay/state.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/core/core.h"
#include "platform/rope/simulated_rope.h"
#include "ropes/rope.h"

namespace tf::app {
namespace {
using namespace tf::engine;

// Aspects numbered below this get a digest and a name in the objects file; DigestObjects passes
// over the others.
constexpr int kAspectCount = kDigestAspectCount;
std::string_view NameOf(int a) {
    return AspectName(static_cast<Aspect>(a));
}

// One object of the scenes (or the engine itself, "(engine)"), by its path from the root ("Parent/Child",
// "#2" on from the second of one name among siblings), as a digest per aspect it has.
struct ObjectState {
    // Null for the engine's own entry, which belongs to no scene object.
    const SceneObject* object = nullptr;
    std::string path;
    // Tells a missing aspect from one that is there: both have a value in `digest`, as a missing
    // one holds the digest's start value.
    std::uint32_t present = 0;  // a bit per aspect
    std::array<std::uint64_t, kAspectCount> digest{};
    bool Has(int a) const { return (present >> a) & 1u; }
};

// The objects of `state` with their digests, into `out` (its strings reused from frame to frame: this
// runs every frame of a `--hashes` run).
void DigestObjects(const GameState& state, std::vector<ObjectState>& out) {
    // Works in two passes: the first gives each node its path and clears its digests, the second
    // feeds the entries' bytes to the nodes they belong to.
    const auto& nodes = state.Nodes();
    // Elements left from the last frame keep their old content, so each field has to be set anew
    // in the loop below.
    out.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        ObjectState& s = out[i];
        s.object = nodes[i].object;
        s.present = 0;
        // Missing aspects get one common value, so comparing whole arrays in WriteChanges finds no
        // difference in them.
        s.digest.fill(Digest::kStart);
        if (!s.object) {
            s.path = "(engine)";
            continue;
        }
        const GameState::Node& n = nodes[i];
        // Needs a parent to stand before its children in Nodes(), because the child's path is
        // built on the parent's, which must already be this frame's. A second "Rope" under "Arm"
        // becomes "Arm/Rope#2".
        if (n.parent == GameState::kNone)
            s.path.clear();
        else
            (s.path = out[n.parent].path) += '/';
        s.path += s.object->Name();
        if (n.ordinal > 1) fmt::format_to(std::back_inserter(s.path), "#{}", n.ordinal);
    }
    // An aspect in several entries is one digest over their bytes in turn.
    for (const GameState::Entry& e : state.Entries()) {
        const int a = static_cast<int>(e.aspect);
        if (e.node == GameState::kNone || a >= kAspectCount) continue;
        ObjectState& s = out[e.node];
        Digest d;
        // Picks up where the aspect's last entry stopped: 4 bytes and then 8 give the same digest
        // as those 12 in one go.
        if (s.Has(a)) d = Digest::From(s.digest[a]);
        const auto bytes = state.Bytes(e);
        s.digest[a] = d.Bytes(bytes.data(), bytes.size()).Value();
        s.present |= 1u << a;
    }
}

// A path as one field of a line: backslash, tab, newline and return escaped, any other byte as it is.
void AppendPath(fmt::memory_buffer& out, std::string_view path) {
    // A path with nothing to escape is appended in one piece, without the loop over its
    // characters.
    if (path.find_first_of("\\\t\n\r") == std::string_view::npos) {
        out.append(path);
        return;
    }
    for (char c : path) {
        switch (c) {
            case '\\': out.append(std::string_view("\\\\")); break;
            case '\t': out.append(std::string_view("\\t")); break;
            case '\n': out.append(std::string_view("\\n")); break;
            case '\r': out.append(std::string_view("\\r")); break;
            default: out.push_back(c);
        }
    }
}
// Undoes AppendPath. A backslash with nothing after it, or with a letter AppendPath does not
// write, gives nullopt rather than a guessed path.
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

// "FRAME\tPATH\tASPECT\tHEX" for an aspect that changed, "FRAME\tPATH\tASPECT\tgone" for one that went
// and "FRAME\tPATH\tgone" for an object that left. Objects are compared side by side while the scenes keep
// their shape (most frames), by path once they change.
void WriteChanges(std::ostream& stream, std::int64_t frame, const std::vector<ObjectState>& now,
                  const std::vector<ObjectState>& before) {
    // The frame's lines are gathered in memory and handed to the stream in a single write.
    fmt::memory_buffer out;
    auto line = [&](const ObjectState& o, int a, const ObjectState* was) {
        const bool gone = !o.Has(a);
        // A missing aspect is worth a line only if `was` had it; a present one is skipped only if
        // `was` had it with the same digest. With `was` null, the object is new and each aspect it
        // has is written.
        if (gone ? !(was && was->Has(a)) : (was && was->Has(a) && was->digest[a] == o.digest[a])) return;
        fmt::format_to(std::back_inserter(out), "{}\t", frame);
        AppendPath(out, o.path);
        if (gone)
            fmt::format_to(std::back_inserter(out), "\t{}\tgone\n", NameOf(a));
        else
            fmt::format_to(std::back_inserter(out), "\t{}\t{:016x}\n", NameOf(a), o.digest[a]);
    };
    // The shape is the same when the counts match and each place holds the same path; the loop
    // stops at the first path that differs.
    bool sameShape = now.size() == before.size();
    for (std::size_t i = 0; sameShape && i < now.size(); ++i) sameShape = now[i].path == before[i].path;
    if (sameShape) {
        // An object whose bits and digests are all unchanged is passed over without asking aspect
        // by aspect.
        for (std::size_t i = 0; i < now.size(); ++i)
            if (now[i].present != before[i].present || now[i].digest != before[i].digest)
                for (int a = 0; a < kAspectCount; ++a) line(now[i], a, &before[i]);
    } else {
        // The keys are views into the paths of `before`, which must stay untouched until the last
        // line is made.
        std::unordered_map<std::string_view, const ObjectState*> was;
        for (const ObjectState& o : before) was.emplace(o.path, &o);
        for (const ObjectState& o : now) {
            const auto it = was.find(o.path);
            for (int a = 0; a < kAspectCount; ++a) line(o, a, it == was.end() ? nullptr : it->second);
            // A matched object is taken out, so those still in the map after the loop are the ones
            // that left.
            if (it != was.end()) was.erase(it);
        }
        std::vector<std::string_view> gone;  // sorted: the file must not depend on the map's order
        for (const auto& [path, state] : was) gone.push_back(path);
        std::sort(gone.begin(), gone.end());
        for (std::string_view path : gone) {
            fmt::format_to(std::back_inserter(out), "{}\t", frame);
            AppendPath(out, path);
            out.append(std::string_view("\tgone\n"));
        }
    }
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
}

// The objects' aspects at `frame` as a companion file tells them; nullopt when it cannot be read.
struct Recorded {
    std::vector<std::string> order;  // first seen first
    std::unordered_map<std::string, std::vector<std::pair<std::string, std::uint64_t>>> aspects;
};
// Builds the state at `frame` by applying each line up to it in turn, later ones replacing earlier
// ones. Any malformed line on the way gives nullopt, while lines after that frame are not looked
// at.
std::optional<Recorded> ReadObjectsAt(const std::filesystem::path& file, std::int64_t frame) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Recorded r;
    for (std::string line; std::getline(in, line);) {
        std::int64_t f = 0;
        const auto [at, ec] = std::from_chars(line.data(), line.data() + line.size(), f);
        if (ec != std::errc() || at == line.data() + line.size() || *at != '\t') return std::nullopt;
        if (f > frame) break;
        std::vector<std::string_view> fields;  // PATH gone, or PATH ASPECT (HEX or gone)
        // Cuts at each tab until none is left, so an empty field still counts as one. "12", "Arm",
        // "scale" and a digest make three fields, as the frame number is already off.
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
            // The order is touched only if the object was known; a "gone" for an unknown path
            // changes nothing.
            if (r.aspects.erase(object)) std::erase(r.order, object);
            continue;
        }
        auto [it, fresh] = r.aspects.try_emplace(object);
        if (fresh) r.order.push_back(object);
        auto& list = it->second;
        const std::string_view aspect = fields[1], digest = fields[2];
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& a) { return a.first == aspect; });
        if (digest == "gone") {
            // Only the aspect goes: the object stays listed, even with no aspects left, until its
            // own "gone" line.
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
    // Used only to ask whether a path exists in this run. The keys are views into `now`, which
    // outlives the map.
    std::unordered_map<std::string_view, const ObjectState*> mine;
    for (const ObjectState& o : now) {
        mine.emplace(o.path, &o);
        const auto it = recorded.aspects.find(o.path);
        if (it == recorded.aspects.end()) {
            found.push_back(fmt::format("object \"{}\" is in this run only", o.path));
            continue;
        }
        const auto& theirs = it->second;
        for (int a = 0; a < kAspectCount; ++a) {
            const auto t = std::find_if(theirs.begin(), theirs.end(), [&](const auto& x) { return x.first == NameOf(a); });
            // Looks both ways: an aspect this run has differs if the recording lacks it or holds
            // another digest, and one this run lacks differs if the recording has it.
            const bool differs = o.Has(a) ? t == theirs.end() || t->second != o.digest[a] : t != theirs.end();
            if (differs) {
                found.push_back(fmt::format("object \"{}\" {}", o.path, NameOf(a)));
                break;
            }
        }
    }
    for (const std::string& object : recorded.order)
        if (!mine.contains(object)) found.push_back(fmt::format("object \"{}\" is missing from this run", object));
    if (found.empty()) return "no object differs from the objects file (it and the hash file disagree)";
    std::string out = found.front();
    constexpr std::size_t kMore = 3;
    // Two findings read "first; then second". Nine give the first, three more and " and 5 more".
    for (std::size_t i = 1; i < found.size() && i <= kMore; ++i) out += (i == 1 ? "; then " : ", ") + found[i];
    if (found.size() > kMore + 1) out += fmt::format(" and {} more", found.size() - kMore - 1);
    return out;
}

}  // namespace

// The digests of this frame and of the last one, which ReadState swaps after writing the changes.
struct HashWatch::Objects {
    std::vector<ObjectState> now, before;
};

HashWatch::HashWatch() : _objects(std::make_unique<Objects>()) {}
// Defaulted at this point because the unique_ptr needs the complete Objects to delete it.
HashWatch::~HashWatch() = default;

// The written hash, the chain and the comparison all use the salted value, so a recording agrees
// only with a run of the same salt.
void HashWatch::ReadState(Engine& e, const GameState& state) {
    std::uint64_t h = state.FrameHash();
    // Zero stands for no salt and leaves the frame's hash as it is.
    if (salt) h = MixHash(h, salt);
    chain = MixHash(chain, h);
    ++frames;
    if (hashes) *hashes << e.FrameCount() << ' ' << fmt::format("{:016x}", h) << '\n';
    if (objects) {
        DigestObjects(state, _objects->now);
        WriteChanges(*objects, e.FrameCount(), _objects->now, _objects->before);
        // Swapping instead of copying keeps the strings of both lists for reuse. What is then in
        // `now` is out of date until DigestObjects fills it again.
        std::swap(_objects->now, _objects->before);
    }
    if (!against || mismatch) return;
    if (nextExpected >= against->size()) {
        mismatch = fmt::format("frame {}: the hash file ends before it", e.FrameCount());
        return;
    }
    // Moves on by one entry per frame whatever the outcome, so a frame absent from the file shows
    // up as a wrong number in its place.
    const FrameHash& want = (*against)[nextExpected++];
    if (want.frame != e.FrameCount()) {
        mismatch = fmt::format("frame {}: the hash file has frame {} in its place", e.FrameCount(), want.frame);
    } else if (want.hash != h) {
        mismatch = fmt::format("frame {}: hash {:016x}, the file has {:016x}", e.FrameCount(), h, want.hash);
        // The second pass, once: the companion replayed up to this frame.
        if (againstObjects.empty()) return;
        const auto recorded = ReadObjectsAt(againstObjects, e.FrameCount());
        // A list of its own, as `_objects->now` holds an older frame after the swap and nothing at
        // all when no changes are written.
        std::vector<ObjectState> now;
        if (recorded) DigestObjects(state, now);
        firstObject = fmt::format(
            "first differs at frame {}: {}", e.FrameCount(),
            recorded ? Differences(now, *recorded)
                     : fmt::format("(no object named: {} is not an objects file)", againstObjects.generic_string()));
    }
}

namespace {
// By bits: a zero that changes its sign is a change the replay must meet too.
bool SameState(const InputState& a, const InputState& b) {
    // Comparing bits also makes a NaN equal to itself; with == it would differ each time and add a
    // sample per frame.
    auto same = [](Vector2 p, Vector2 q) {
        return std::bit_cast<std::uint32_t>(p.x) == std::bit_cast<std::uint32_t>(q.x) &&
               std::bit_cast<std::uint32_t>(p.y) == std::bit_cast<std::uint32_t>(q.y);
    };
    // The joysticks are read only once both are known to be set, so neither is dereferenced while
    // empty.
    return a.pointerHeld == b.pointerHeld && same(a.pointerPosition, b.pointerPosition) &&
           a.joystick.has_value() == b.joystick.has_value() && (!a.joystick || same(*a.joystick, *b.joystick)) &&
           a.steeringKeys == b.steeringKeys;
}
}  // namespace

std::uint64_t MixHash(std::uint64_t chain, std::uint64_t frameHash) {
    // One FNV-1a step per byte, lowest byte first. The order of the frames counts: the same hashes
    // in another order give another chain.
    for (int i = 0; i < 8; ++i) chain = (chain ^ ((frameHash >> (8 * i)) & 0xff)) * 0x100000001b3ull;
    return chain;
}

// Gives the entries in file order, without sorting them or checking that the frames ascend;
// ReadState notices a frame out of place.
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
        // A line that ends right after its number is refused by `at < end` before the character
        // behind it is read.
        bool ok = ec == std::errc() && at < end && *at == ' ';
        if (ok) {
            const char* hex = at + 1;
            auto [at2, ec2] = std::from_chars(hex, end, f.hash, 16);
            // The fixed length refuses a hash that was cut short, which would still be a valid
            // number.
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

std::filesystem::path ObjectsFileOf(const std::filesystem::path& hashFile) {
    return std::filesystem::path(hashFile.string() + ".objects");
}

// With 5 recorded frames and 3 run, nextExpected is 3 and the message names the fourth entry's
// frame and the last one's. Nothing happens without a recording or after a mismatch.
void HashWatch::Finish() {
    if (against && !mismatch && nextExpected < against->size())
        mismatch = fmt::format("frame {}: the run ended before it, the hash file goes on to frame {}",
                               (*against)[nextExpected].frame, against->back().frame);
}

std::uint64_t SettingsSalt(const std::vector<std::string>& sets) {
    if (sets.empty()) return 0;
    Digest d;
    // Each text goes in with its length ahead of it, so "ab", "c" and "a", "bc" do not run
    // together into the same bytes. The order of the settings counts.
    for (const std::string& text : sets) d.Add(text);
    // Zero is kept for having no settings, so a digest that happens to be 0 becomes 1.
    return d.Value() ? d.Value() : 1;
}

void RecordingInput::Fill(std::int64_t frame, double time, InputState& state) {
    // The inner source, if there is one, fills the state first, so the sample holds what the game
    // is given.
    if (_inner) _inner->Fill(frame, time, state);
    if (_samples.empty() || !SameState(_samples.back().state, state)) _samples.push_back({time, state});
}

std::string RecordingInput::ToJson() const {
    std::string out = "{\n  \"samples\": [";
    for (std::size_t i = 0; i < _samples.size(); ++i) {
        const auto& [time, s] = _samples[i];
        // Shortest round-trip numbers: the replay meets the very times and axes of the run.
        out += fmt::format("{}\n    {{\"time\": {}, \"pointer\": {}, \"position\": [{}, {}], \"joystick\": ",
                           i ? "," : "", time, s.pointerHeld, s.pointerPosition.x, s.pointerPosition.y);
        out += s.joystick ? fmt::format("[{}, {}]", s.joystick->x, s.joystick->y) : std::string("null");
        // Written only where keys steer or have just let go: an absent key keeps the previous sample's.
        const bool keysBefore = i > 0 && _samples[i - 1].state.steeringKeys;
        out += s.steeringKeys || keysBefore ? fmt::format(", \"keys\": {}}}", s.steeringKeys) : std::string("}");
    }
    out += "\n  ]\n}\n";
    return out;
}

}  // namespace tf::app
