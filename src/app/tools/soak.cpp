/*
 * Runs a match under watch and records a hash, broken invariants and stalls frame by frame.
 * RunSoak attaches a SoakWatch to a simulation; after each frame the watch receives the GameState,
 * stores its hash and, when asked, passes the state to the invariant check and the stall check.
 * The invariants combine places read from that state with live objects found in the engine, so
 * both must describe the same moment. The overloads without a state build one first and then do
 * the same work.
 */
#include "app/tools/soak.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <span>

#include <fmt/format.h>

#include "app/replay/state.h"
#include "carrying/set_rope_trigger.h"
#include "match/building.h"
#include "match/team.h"
#include "match/winner_decider.h"
#include "platform/rope/simulated_rope.h"
#include "platform/ui/input.h"
#include "ropes/rope.h"

namespace tf::app {
namespace {
using namespace tf::engine;

// True when `o` is alive and its chain of parents ends at a root of the active or persistent scene.
bool InAScene(Engine& e, const SceneObject& o) {
    // Each object on the way up must be alive, and the root is tested separately after the loop.
    // The step limit ends the climb if parents ever form a ring. The root then has to be the very
    // object a scene lists, compared by address.
    const Transform* t = &o.GetTransform();
    for (std::size_t steps = 0; t->Parent(); ++steps, t = t->Parent())
        if (!t->GetObject().IsAlive() || steps > 1000000) return false;
    const SceneObject* root = &t->GetObject();
    if (!root->IsAlive()) return false;
    for (Scene* s : {&e.ActiveScene(), &e.PersistentScene()})
        for (const auto& r : s->Roots())
            if (r.get() == root) return true;
    return false;
}

std::string Describe(const SceneObject& o) {
    return fmt::format("\"{}\"", o.Name());
}
std::string Describe(const Component& c) {
    return Describe(c.GetObject());
}

// Applied to each axis by itself, so the allowed space is a box, not a ball.
constexpr float kWorldLimit = 10000.0f;

// Copies rather than casts, since the bytes need not be aligned for floats. The span must hold at
// least three floats.
Vector3 ReadVector(std::span<const unsigned char> bytes) {
    float v[3];
    std::memcpy(v, bytes.data(), sizeof v);
    return {v[0], v[1], v[2]};
}

// Collects findings for a single check: Check moves the list out at its end, so each check uses a
// fresh object.
class Invariants {
public:
    explicit Invariants(Engine& e) : _e(e) {}

    // Buildings and sockets are examined from both sides, because a rope link is stored in both
    // and either one can be wrong alone. Entries without a node have no object to name and are
    // skipped in the place check.
    std::vector<std::string> Check(const GameState& state) {
        for (Building* b : FindObjectsOfType<Building>()) CheckBuilding(*b);
        for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>()) CheckSocket(*s);
        for (const GameState::Entry& entry : state.Entries())
            if (entry.aspect == Aspect::kWorldPosition && entry.node != GameState::kNone)
                CheckPlace(ReadVector(state.Bytes(entry)), Describe(*entry.object));
        for (const GameState::Entry& entry : state.Entries()) {
            if (entry.aspect != Aspect::kParticles) continue;
            const auto bytes = state.Bytes(entry);  // the count, then each particle's place
            int n = 0;
            std::memcpy(&n, bytes.data(), sizeof n);
            // With four-byte ints and floats, particle 2 starts at byte 4 + 12 * 2 = 28. The loop
            // stops at the first bad particle, so a rope that has blown up gives one line instead
            // of one per particle.
            for (int i = 0; i < n; ++i)
                if (!CheckPlace(ReadVector(bytes.subspan(sizeof n + sizeof(float) * 3 * static_cast<std::size_t>(i))),
                                fmt::format("particle {} of rope {}", i, Describe(*entry.object))))
                    break;
        }
        // A member is not moved on return by itself, hence the explicit move.
        return std::move(_broken);
    }

private:
    void Broken(std::string what) { _broken.push_back(fmt::format("frame {}: {}", _e.FrameCount(), what)); }

    // Whatever falls or drifts stays within reach of the levels, which span a few hundred units.
    bool CheckPlace(Vector3 p, const std::string& what) {
        // Finiteness is worked out apart from the limit because it picks the wording: x = 10000
        // passes, x = 10001 is out of the world, and a NaN or infinity is not a place.
        const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        if (finite && std::abs(p.x) <= kWorldLimit && std::abs(p.y) <= kWorldLimit &&
            std::abs(p.z) <= kWorldLimit)
            return true;
        Broken(fmt::format(
            "{} is at ({}, {}, {}), {}", what, p.x, p.y, p.z,
            finite ? fmt::format("out of the world (beyond {} units)", kWorldLimit) : "not a place"));
        return false;
    }

    // A target reached through a live reference must be a live object in a scene.
    void Reached(const Component* target, const Component& from, const char* how) {
        // Having no target is allowed; what is there must be alive and under a scene root.
        if (!target) return;
        if (!target->IsAlive() || !InAScene(_e, target->GetObject()))
            Broken(fmt::format("{} reaches a destroyed object through {}", Describe(from), how));
    }

    void CheckBuilding(Building& b) {
        const int points = b.TotalPoints();
        if (points < 0 || points > b.CapturingSystem().MaxPoints())
            Broken(fmt::format("building {} has {} points, outside 0..{}", Describe(b), points,
                               b.CapturingSystem().MaxPoints()));
        Team* team = b.CapturingSystem().CurrentTeam();
        Reached(team, b, "its team");
        // Team and production are compared just for live buildings. The neutral team counts as
        // having no team, so a neutral building must not produce.
        if (b.IsLive()) {
            const bool hasTeam = team && team->TeamId() != TeamId::Netural;
            if (hasTeam != b.IsProducing())
                Broken(fmt::format("building {} {} a team but {} producing", Describe(b), hasTeam ? "has" : "has no",
                                   b.IsProducing() ? "is" : "is not"));
            // Production is a building's only routine: a second one would produce twice as fast.
            if (b.RunningRoutineCount() > 1)
                Broken(fmt::format("building {} runs {} routines, more than its one production", Describe(b),
                                   b.RunningRoutineCount()));
        }
        std::set<std::uint64_t> seen;
        for (const ListedRope& r : b.SettedRopes()) {
            // The id is recorded before the rope is fetched, so a repeated entry is noticed even
            // when its rope no longer exists.
            if (!seen.insert(r.InstanceId()).second)
                Broken(fmt::format("building {} lists a plugged rope twice", Describe(b)));
            Rope* rope = r.Get();
            if (!rope) continue;
            Reached(rope, b, "a plugged rope");
            // Searches the sockets themselves rather than trusting the building's list, which is
            // what is being tested.
            bool held = false;
            for (SetRopeTrigger* s : FindObjectsOfType<SetRopeTrigger>())
                if (s->Building() == &b && s->CurrentRope() == rope) held = true;
            // A broken rope stays listed through its disappearance, which takes it out of its socket at once.
            if (!held && !rope->IsDisappearing())
                Broken(fmt::format("building {} lists rope {} as plugged, but no socket of it holds the rope",
                                   Describe(b), Describe(*rope)));
        }
        // The two lists are checked apart: a rope in both is not reported as listed twice.
        seen.clear();
        for (const ListedRope& r : b.PickedRopes()) {
            if (!seen.insert(r.InstanceId()).second)
                Broken(fmt::format("building {} lists a picked rope twice", Describe(b)));
            Reached(r.Get(), b, "a picked rope");
        }
    }

    // The opposite direction to CheckBuilding: starts from the socket and looks for its rope in
    // the building's list. A socket lacking a rope or a building has nothing to compare.
    void CheckSocket(SetRopeTrigger& s) {
        Reached(s.Building(), s, "its building");
        Reached(s.CurrentRope(), s, "its rope");
        Reached(s.Team(), s, "its team");
        Rope* rope = s.CurrentRope();
        Building* b = s.Building();
        if (!rope || !b) return;
        const auto& listed = b->SettedRopes();
        if (std::none_of(listed.begin(), listed.end(), [&](const ListedRope& r) { return r.Get() == rope; }))
            Broken(fmt::format("socket {} holds rope {}, which building {} does not list", Describe(s), Describe(*rope),
                               Describe(*b)));
    }

    Engine& _e;
    std::vector<std::string> _broken;
};

// Seeded joystick moves: a new direction (or a pause) every one to three seconds of game time. Drawn from
// the engine's own generator and mappings, as the autopilot's are, so that every standard library gives
// the same wander for a seed.
class Wander final : public InputSource {
public:
    explicit Wander(std::uint64_t seed) : _rng(seed) {}
    void Fill(std::int64_t, double time, InputState& state) override {
        // The end time starts at 0, so the first fill from time 0 on draws at once. A draw of 2.5
        // at time 10 holds the move until 12.5.
        if (time >= _until) {
            // Each number is drawn in its own statement because C++ leaves the order of
            // constructor arguments open, and a swapped order would change the wander. The axes
            // are drawn for a pause too, so a pause uses up as many numbers as a move.
            const float x = _rng.Range(-1.0f, 1.0f);
            const float y = _rng.Range(-1.0f, 1.0f);
            _axes = Vector2(x, y);
            _pause = _rng.Range(0, 5) == 0;
            _until = time + _rng.Range(1.0f, 3.0f);
        }
        state.joystick = _pause ? Vector2(0.0f) : _axes;
        state.pointerHeld = !_pause;
    }

private:
    RandomSource _rng;
    Vector2 _axes{0.0f};
    bool _pause = true;
    double _until = 0.0;
};

// One soak's watch, an observer of its own run: nothing is shared with a soak on another thread.
class SoakWatch final : public RunObserver {
public:
    // Keeps references, so the options and the result must outlive the watch.
    SoakWatch(const SoakOptions& options, SoakResult& result) : _options(options), _result(result) {}

    void Started(Engine& e) override {
        // A wander seed of 0 leaves the input source the run has already set.
        if (_options.wanderSeed) e.Get<InputSystem>().SetSource(std::make_unique<Wander>(_options.wanderSeed));
    }
    bool ReadsState() const override { return true; }
    void ReadState(Engine& e, const GameState& state) override {
        // Counting and hashing come before the invariant switch, so a soak with checks off still
        // gives its hashes.
        ++_result.framesChecked;
        _result.finalHash = state.FrameHash();
        if (_options.hashes) *_options.hashes << e.FrameCount() << ' ' << fmt::format("{:016x}", _result.finalHash) << '\n';
        if (!_options.checkInvariants) return;
        std::vector<std::string> broken = CheckMatchInvariants(e, state);
        if (auto stalled = _stall.Check(e, state)) broken.push_back(std::move(*stalled));
        for (std::string& line : broken) {
            ++_result.brokenCount;
            // The count goes on after the list is full: 25 findings leave 20 lines and a count of
            // 25.
            if (_result.broken.size() < 20) _result.broken.push_back(std::move(line));
        }
    }

private:
    const SoakOptions& _options;
    SoakResult& _result;
    MatchStallWatch _stall;
};

}  // namespace

// Builds a state of its own; use the other overload when one has already been taken for this
// frame.
std::optional<std::string> MatchStallWatch::Check(Engine& e) {
    GameState state;
    state.Visit(e);
    return Check(e, state);
}

std::optional<std::string> MatchStallWatch::Check(Engine& e, const GameState& state) {
    const auto buildings = FindObjectsOfType<Building>();
    const auto deciders = FindObjectsOfType<WinnerDecider>();
    // A scene without buildings is no match to stall. With buildings but no decider, none has
    // ended and the match counts as undecided.
    const bool undecided = !buildings.empty() && std::none_of(deciders.begin(), deciders.end(),
                                                              [](WinnerDecider* d) { return d->HasEnded(); });
    const std::uint64_t play = state.PlayHash();
    const double now = e.Now();
    // The clock restarts on the first call, on a change of play or scene, and while no undecided
    // match is on. PlayHash is compared here, not the frame hash, which includes time and frame
    // number and would differ each frame.
    if (!undecided || !_since || play != _last || &e.ActiveScene() != _scene) {
        _last = play;
        _since = now;
        _scene = &e.ActiveScene();
        _said = false;
        return std::nullopt;
    }
    // With the last change at 12 s, the first check at 42 s or later reports. The flag then keeps
    // it quiet until something restarts the clock.
    if (_said || now - *_since < kStallSeconds) return std::nullopt;
    _said = true;
    return fmt::format("frame {}: the match has not changed for {:.0f} s of game time and is undecided",
                       e.FrameCount(), now - *_since);
}

std::vector<std::string> CheckMatchInvariants(Engine& e) {
    GameState state;
    state.Visit(e);
    return CheckMatchInvariants(e, state);
}

std::vector<std::string> CheckMatchInvariants(Engine& e, const GameState& state) { return Invariants(e).Check(state); }

std::uint64_t MatchStateHash(Engine& e) {
    GameState state;
    state.Visit(e);
    return state.FrameHash();
}

SoakResult RunSoak(const SoakOptions& options) {
    SoakResult result;
    SoakWatch watch(options, result);
    // A copy, so the caller's options never hold a pointer to this local watch. Observers already
    // listed stay ahead of it.
    SimOptions sim = options.sim;
    sim.observers.push_back(&watch);
    // The watch writes its findings into the result while this runs; the simulation's own result
    // is added on return.
    result.sim = RunSim(sim);
    return result;
}

}  // namespace tf::app
