/*
 * Turns what happens in a match into readable log lines. Scan looks for teams, buildings, carriers
 * and ropes it has not met and subscribes to their events, whose handlers write the lines as
 * things happen; match endings are polled at the end of the frame instead. The handlers share the
 * side names gathered from the teams and the names of sides lost in the current frame. Nothing is
 * watched until Scan has been called once from outside.
 */
#include "app/timeline.h"

#include <algorithm>
#include <limits>

#include <glm/geometric.hpp>

#include "carrying/rope_handler.h"
#include "match/building.h"
#include "match/capturing_system.h"
#include "match/team.h"
#include "match/winner_decider.h"
#include "ropes/rope.h"

namespace tf::app {

// A building's last known holder and the ropes plugged into it, to tell a plug from a pull-out when its
// list announces a change.
struct Timeline::BuildingWatch {
    Ref<Building> building;
    Ref<Team> holder;
    std::vector<std::uint64_t> setted;  // instance ids, in the building's order
    // As the last member it is destroyed first, while the fields that the handlers use still
    // exist.
    std::vector<Connection> connections;
};

// Defaulted here, where BuildingWatch is a complete type, because destroying the unique_ptrs in
// _buildings needs its definition.
Timeline::Timeline() = default;
Timeline::~Timeline() = default;

// Both count as the observer's time; the first also falls inside the engine's tween phase, whose
// systems it runs after.
void Timeline::AfterRoutines(float) {
    if (!_active) return;
    engine::ProfileScope profile(engine::Engine::Require().Profiler(), engine::FramePhase::Observer);
    Scan();
}

void Timeline::EndOfFrame() {
    // Names of lost sides serve only captures of the same frame, so they are dropped even while
    // the timeline is inactive.
    _lostThisFrame.clear();
    if (!_active) return;
    engine::ProfileScope profile(engine::Engine::Require().Profiler(), engine::FramePhase::Observer);
    Scan();
    ReportEndings();
}

void Timeline::Scan() {
    // The first call switches on the two per-frame hooks, which return early until then.
    _active = true;
    // Dead watches go first: their connections would only point at events that no longer exist.
    std::erase_if(_buildings, [](const auto& w) { return !w->building; });
    std::erase_if(_others, [](const Watch& w) { return !w.target; });

    // The insert succeeds only for an id not met before, so repeated scans never subscribe twice
    // to one object. Ids stay in _seen after their object is gone, which relies on ids not being
    // reused.
    auto fresh = [this](const engine::Object& o) { return _seen.insert(o.InstanceId()).second; };
    for (Team* t : FindObjectsOfType<Team>())
        if (fresh(*t)) WatchTeam(*t);
    for (Building* b : FindObjectsOfType<Building>())
        if (fresh(*b)) WatchBuilding(*b);
    for (RopeHandler* h : FindObjectsOfType<RopeHandler>())
        if (fresh(*h)) WatchCarrier(*h);
    for (Rope* r : FindObjectsOfType<Rope>())
        if (fresh(*r)) WatchRope(*r);
    for (WinnerDecider* d : FindObjectsOfType<WinnerDecider>())
        if (fresh(*d)) _undecided.emplace_back(d);
}

// Returning true drops a decider, so each ending is told once; Scan will not add it again because
// its id stays in _seen. A decider destroyed before its match ended is dropped without a line.
void Timeline::ReportEndings() {
    std::erase_if(_undecided, [this](const Ref<WinnerDecider>& d) {
        if (!d) return true;
        if (!d->HasEnded()) return false;
        const auto name = _teamNames.find(d->LeadingTeamId());
        const std::string leader = name != _teamNames.end() ? name->second : "nobody";
        if (d->IsWinned())
            Write(fmt::format("match won: {} wins", leader));
        else
            Write(fmt::format("match lost: the player's side is beaten, {} leads", leader));
        return true;
    });
}

void Timeline::Write(const std::string& line) {
    ++_lines;
    Log::Info("{}", line);
}

void Timeline::WatchTeam(Team& team) {
    // A figure's own Team is a copy of its side's identity; the side itself names the id.
    if (!team.GetObject().GetComponent<RopeHandler>()) _teamNames[team.TeamId()] = team.GetObject().Name();
    Watch w{Ref<Component>(&team), {}};
    w.connections.push_back(team.Lost.Subscribe([this](Team& lost) {
        const std::string name = TeamLabel(&lost);
        // Kept under the Team's instance id, so that a capture later in this frame can still name
        // the side as it was when it was lost.
        _lostThisFrame[lost.InstanceId()] = name;
        Write(fmt::format("team eliminated: {}", name));
    }));
    _others.push_back(std::move(w));
}

void Timeline::WatchBuilding(Building& building) {
    auto watch = std::make_unique<BuildingWatch>();
    // The handlers below capture this reference. It stays valid when _buildings grows or is
    // compacted, because the vector moves only the pointers and the watch itself stays on the
    // heap.
    BuildingWatch& w = *watch;
    w.building = &building;
    w.holder = building.CapturingSystem().CurrentTeam();
    for (const ListedRope& r : building.SettedRopes()) w.setted.push_back(r.InstanceId());
    w.connections.push_back(building.CapturingSystem().TeamChanged.Subscribe([this, &w](Team& team) {
        // The event hands over only the new team, so the old one comes from the watch and must be
        // read before holder is overwritten. A holder lost this frame goes by its remembered name;
        // with no holder, or one already destroyed, the line says "nobody".
        const Team* before = w.holder.Get();
        auto lost = before ? _lostThisFrame.find(before->InstanceId()) : _lostThisFrame.end();
        const std::string from = lost != _lostThisFrame.end() ? lost->second : TeamLabel(before);
        w.holder = &team;
        Write(fmt::format("captured: {} passes from {} to {}", w.building->GetObject().Name(), from,
                          TeamLabel(&team)));
    }));
    w.connections.push_back(building.SettedRopesChanged.Subscribe([this, &w] { OnSettedRopesChanged(w); }));
    _buildings.push_back(std::move(watch));
}

// Compares the remembered ids with the current list, since the event does not say what changed.
// With 4 and 7 remembered and 4 and 9 listed now, 9 is told as plugged and 7 as pulled out; a mere
// change of order writes nothing.
void Timeline::OnSettedRopesChanged(BuildingWatch& w) {
    Building& building = *w.building;
    std::vector<std::uint64_t> now;
    for (const ListedRope& r : building.SettedRopes()) now.push_back(r.InstanceId());
    const std::string& name = building.GetObject().Name();

    for (const ListedRope& r : building.SettedRopes()) {
        if (std::find(w.setted.begin(), w.setted.end(), r.InstanceId()) != w.setted.end()) continue;
        Write(fmt::format("rope plugged: {} into {}", r ? RopeLabel(*r.Get()) : "a rope", name));
    }
    for (std::uint64_t id : w.setted) {
        if (std::find(now.begin(), now.end(), id) != now.end()) continue;
        // The rope is alive here: only a live rope can be handed to OnRopeRemoved.
        Rope* rope = nullptr;
        // Only ids are remembered, so the rope itself has to be looked up among the live ones to
        // be described.
        for (Rope* r : FindObjectsOfType<Rope>())
            if (r->InstanceId() == id) rope = r;
        if (!rope) {
            Write(fmt::format("rope pulled out: a rope out of {}", name));
            continue;
        }
        // A torn rope leaves the list from inside its tear event; its own line says so.
        if (rope->SimulatedRope() && rope->SimulatedRope()->IsTorn()) continue;
        std::string by;
        // The carrier is named only if it already holds the rope when the list announces the
        // change; otherwise the line ends without it.
        for (RopeHandler* h : FindObjectsOfType<RopeHandler>())
            if (h->CurrentRope() == rope) by = fmt::format(", now carried by {}", h->GetObject().Name());
        Write(fmt::format("rope pulled out: {} out of {}{}", RopeLabel(*rope), name, by));
    }
    // Replaced only after both loops, which need the old list to compare with.
    w.setted = std::move(now);
}

void Timeline::WatchCarrier(RopeHandler& carrier) {
    Watch w{Ref<Component>(&carrier), {}};
    // Capturing the carrier by reference holds because the event is its own member.
    w.connections.push_back(carrier.RopeTaken.Subscribe([this, &carrier] {
        const Rope* rope = carrier.CurrentRope();
        Write(fmt::format("rope taken: {} takes {}", carrier.GetObject().Name(),
                          rope ? RopeLabel(*rope) : "a rope"));
    }));
    w.connections.push_back(
        carrier.EnemyRopeBreaked.Subscribe([this, &carrier] { OnEnemyRopeBreaked(carrier); }));
    _others.push_back(std::move(w));
}

void Timeline::OnEnemyRopeBreaked(RopeHandler& carrier) {
    // The event names no rope: the one being broken is the closest plugged-in rope of another side.
    const TeamId own = carrier.Team() ? carrier.Team()->TeamId() : TeamId::Netural;
    const Vector3 at = carrier.GetTransform().Position();
    const Rope* closest = nullptr;
    float best = std::numeric_limits<float>::infinity();
    for (const Rope* r : FindObjectsOfType<Rope>()) {
        // Skips ropes that cannot be the broken one: loose, teamless, of the carrier's own side or
        // without an end point. A carrier without a team counts as Netural, so Netural ropes are
        // skipped for it.
        if (!r->IsConnected() || !r->Team() || r->TeamId() == own || !r->EndPoint()) continue;
        const float d = glm::distance(at, r->EndPoint()->Position());
        // Starting from infinity, the first candidate is always taken, and at equal distance the
        // earlier one stays. With an own rope 1 away and enemy ropes 5 and 3 away, the one at 3 is
        // named.
        if (d < best) {
            best = d;
            closest = r;
        }
    }
    const std::string who = carrier.GetObject().Name();
    if (closest)
        Write(fmt::format("rope broken: {} breaks {}", who, RopeLabel(*closest)));
    else
        Write(fmt::format("rope broken: {} breaks an enemy rope", who));
}

void Timeline::WatchRope(Rope& rope) {
    Watch w{Ref<Component>(&rope), {}};
    w.connections.push_back(
        rope.Torned.Subscribe([this](Rope& torn) { Write(fmt::format("rope torn: {}", RopeLabel(torn))); }));
    _others.push_back(std::move(w));
}

std::string Timeline::TeamLabel(const Team* team) const {
    if (!team) return "nobody";
    // Looking up by team id gives a figure's own Team the name of its side; the object's name
    // serves only while no side with that id has been met.
    auto it = _teamNames.find(team->TeamId());
    return it != _teamNames.end() ? it->second : team->GetObject().Name();
}

// Either part may be missing: a rope of Red from Tower reads "the Red rope from Tower", and one
// with neither team nor building reads "the teamless rope".
std::string Timeline::RopeLabel(const Rope& rope) const {
    const std::string team = rope.Team() ? TeamLabel(rope.Team()) : "teamless";
    if (const Building* from = rope.Building())
        return fmt::format("the {} rope from {}", team, from->GetObject().Name());
    return fmt::format("the {} rope", team);
}

}  // namespace tf::app
