#include "app/outputs/timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "carrying/rope_handler.h"
#include "match/building.h"
#include "match/capturing_system.h"
#include "match/team.h"
#include "match/teams.h"
#include "match/winner_decider.h"
#include "ropes/rope.h"

namespace tf::app {

// A building's last known holder and the ropes plugged into it, to tell a plug from a pull-out when its
// list announces a change.
struct Timeline::BuildingWatch {
    Ref<Building> building;
    Ref<Team> holder;
    Ref<Team> shown;
    std::vector<std::uint64_t> setted;  // instance ids, in the building's order
    std::vector<Connection> connections;
    int points = 0;
};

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
    _lostThisFrame.clear();
    if (!_active) return;
    engine::ProfileScope profile(engine::Engine::Require().Profiler(), engine::FramePhase::Observer);
    Scan();
    ReportSideChanges();
    ReportTeamPoints();
    ReportEndings();
}

float Timeline::TeamPoints(const MatchTeam& m) const {
    if (!m.team) return 0.0f;
    if (_registry) return m.team->Points();
    return BuildingPoints(m);
}

float Timeline::BuildingPoints(const MatchTeam& m) const {
    if (!m.team) return 0.0f;
    int sum = 0;
    for (const auto& w : _buildings)
        if (w->building && w->building->TeamId() == m.team->TeamId()) sum += w->building->TotalPoints();
    return static_cast<float>(sum);
}

void Timeline::ReportTeamPoints() {
    if (_listeners.empty()) return;
    for (MatchTeam& m : _matchTeams) {
        if (!m.team || m.eliminated) continue;
        const float points = TeamPoints(m);
        if (points == m.points) continue;
        m.points = points;
        Tell("points_changed", {{"team", m.name}, {"points", std::lround(m.points)}});  // whole, as a building's
    }
}

TeamId Timeline::CurrentSide(CarrierSide& c) {
    // A figure's side is its own Team when it has one: that is what a beaten team object rewrites.
    // Components are only ever added behind the others, and a destroyed one leaves its object at once:
    // while the own Team found last stands, it is still the first.
    if (!c.own) c.own = c.carrier->GetComponent<Team>();
    const Team* side = c.own ? c.own.Get() : c.carrier->Team();
    return side ? side->TeamId() : TeamId::Netural;
}

void Timeline::ReportSideChanges() {
    std::erase_if(_carriers, [](const CarrierSide& c) { return !c.carrier; });
    for (CarrierSide& c : _carriers) {
        const TeamId now = CurrentSide(c);
        if (now == c.side) continue;
        const std::string& figure = c.carrier->GetObject().Name();
        Write(fmt::format("side changed: {} goes from {} to {}", figure, TeamName(c.side), TeamName(now)),
              "team_changed", {{"figure", figure}, {"from", TeamName(c.side)}, {"to", TeamName(now)}});
        c.side = now;
    }
}

void Timeline::LevelStarted() {
    // Once a scene start: the first match team seen and then its registry both start the match.
    if (_levelScene == _scene) return;
    _levelScene = _scene;
    const std::string& scene = engine::Engine::Require().ActiveScene().Name();
    Tell("level_started", {{"scene", scene}, {"attempt", _starts[scene]}});
}

void Timeline::WatchRegistry(Teams& registry) {
    _registry = &registry;
    _decider = FindObjectOfType<WinnerDecider>();
    _matchStart = engine::Engine::Require().Now();
    LevelStarted();
    _matchTeams.clear();
    for (const Ref<Team>& t : registry.RegisteredTeams())
        if (t) _matchTeams.push_back({t, TeamLabel(t.Get()), 0, false, -1.0f});
}

void Timeline::Scan() {
    _active = true;
    if (const engine::Scene& scene = engine::Engine::Require().ActiveScene(); &scene != _scene) {
        _scene = &scene;
        Tell("scene_started", {{"scene", scene.Name()}, {"attempt", ++_starts[scene.Name()]}});
    }
    // Nothing came or went since: every search below finds only what is watched already.
    const std::uint64_t version = engine::Engine::Require().SceneVersion();
    if (version == _scannedAt) return;
    _scannedAt = version;
    // Dead watches go first: their connections would only point at events that no longer exist.
    std::erase_if(_buildings, [](const auto& w) { return !w->building; });
    std::erase_if(_others, [](const Watch& w) { return !w.target; });
    std::erase_if(_matchTeams, [](const MatchTeam& m) { return !m.team; });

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
    // After the teams, so that the registry's teams have their names.
    for (Teams* t : FindObjectsOfType<Teams>())
        if (fresh(*t)) WatchRegistry(*t);
}

void Timeline::ReportEndings() {
    std::erase_if(_undecided, [this](const Ref<WinnerDecider>& d) {
        if (!d) return true;
        if (!d->HasEnded()) return false;
        const std::string leader = TeamName(d->LeadingTeamId());
        const nlohmann::json fields{{"winner", leader}, {"player_won", d->IsWinned()}};
        if (d->IsWinned())
            Write(fmt::format("match won: {} wins", leader), "match_ended", fields);
        else
            Write(fmt::format("match lost: the player's side is beaten, {} leads", leader), "match_ended",
                  fields);
        return true;
    });
}

void Timeline::Write(const std::string& line, std::string_view event, const nlohmann::json& fields) {
    ++_lines;
    Log::Info("{}", line);
    Tell(event, fields);
}

void Timeline::Tell(std::string_view event, const nlohmann::json& fields) {
    if (event.empty()) return;
    for (const Listener& l : _listeners) l(event, fields);
}

void Timeline::AddListener(Listener listener) {
    _listeners.push_back(std::move(listener));
}

nlohmann::json Timeline::RopeJson(const Rope* rope) const {
    if (!rope) return nullptr;
    return {{"team", rope->Team() ? nlohmann::json(TeamLabel(rope->Team())) : nlohmann::json(nullptr)},
            {"from", rope->Building() ? nlohmann::json(rope->Building()->GetObject().Name())
                                      : nlohmann::json(nullptr)}};
}

void Timeline::WatchTeam(Team& team) {
    // A figure's own Team is a copy of its side's identity; the side itself names the id.
    const bool figure = team.GetObject().GetComponent<RopeHandler>() != nullptr;
    if (!figure) _teamNames.emplace(team.TeamId(), team.GetObject().Name());
    if (!figure && !_registry && team.TeamId() != TeamId::Netural) {
        if (_matchTeams.empty()) {
            _matchStart = engine::Engine::Require().Now();
            LevelStarted();
        }
        _matchTeams.push_back({Ref<Team>(&team), TeamLabel(&team), 0, false, -1.0f});
    }
    Watch w{Ref<Component>(&team), {}};
    w.connections.push_back(team.Lost.Subscribe([this](Team& lost) {
        const std::string name = TeamLabel(&lost);
        _lostThisFrame[lost.InstanceId()] = name;
        for (MatchTeam& m : _matchTeams)
            if (m.team == &lost) m.eliminated = true;
        // A figure's own team object that is beaten is no elimination of its side, which may hold
        // buildings still: it takes its capturer's identity, and the figures that change sides are told.
        if (!lost.GetObject().GetComponent<RopeHandler>())
            Write(fmt::format("team eliminated: {}", name), "team_lost", {{"team", name}});
    }));
    _others.push_back(std::move(w));
}

void Timeline::WatchBuilding(Building& building) {
    auto watch = std::make_unique<BuildingWatch>();
    BuildingWatch& w = *watch;
    w.building = &building;
    w.holder = building.CapturingSystem().CurrentTeam();
    for (const ListedRope& r : building.SettedRopes()) w.setted.push_back(r.InstanceId());
    w.connections.push_back(building.CapturingSystem().TeamChanged.Subscribe([this, &w](Team& team) {
        const Team* before = w.holder.Get();
        auto lost = before ? _lostThisFrame.find(before->InstanceId()) : _lostThisFrame.end();
        const std::string from = lost != _lostThisFrame.end() ? lost->second : TeamLabel(before);
        w.holder = &team;
        // By name: an eliminated team object bears its capturer's id from then on.
        const std::string to = TeamLabel(&team);
        for (MatchTeam& m : _matchTeams)
            if (m.name == to) ++m.captures;
        Write(fmt::format("captured: {} passes from {} to {}", w.building->GetObject().Name(), from, to),
              "building_captured",
              {{"building", w.building->GetObject().Name()}, {"from", from}, {"to", to}});
    }));
    // What the building shows. Its own line only for a hold that ends: a capture shown at once says
    // itself, and so does the elimination that turns a holder into its capturer's copy.
    w.shown = building.Shown().ShownTeam();
    w.connections.push_back(building.Shown().Changed.Subscribe([this, &w](Team& team) {
        const std::string name = w.building->GetObject().Name();
        const nlohmann::json fields{{"building", name}, {"to", TeamLabel(&team)}};
        const bool held = w.holder.Get() == &team && w.shown.Get() != &team;
        w.shown = &team;
        if (held)
            Write(fmt::format("shown: {} shows {} after a hold", name, TeamLabel(&team)), "building_shown", fields);
        else
            Tell("building_shown", fields);
    }));
    w.connections.push_back(building.SettedRopesChanged.Subscribe([this, &w] { OnSettedRopesChanged(w); }));
    w.points = building.TotalPoints();
    // The capturing system announces every attempt, also when nothing changes: only changes are told.
    w.connections.push_back(building.CapturingSystem().PointsChanged.Subscribe([this, &w](int points) {
        if (points == w.points) return;
        w.points = points;
        if (_listeners.empty()) return;
        Tell("building_points_changed", {{"building", w.building->GetObject().Name()},
                                         {"team", TeamLabel(w.building->CapturingSystem().CurrentTeam())},
                                         {"points", points}});
    }));
    _buildings.push_back(std::move(watch));
}

void Timeline::OnSettedRopesChanged(BuildingWatch& w) {
    Building& building = *w.building;
    std::vector<std::uint64_t> now;
    for (const ListedRope& r : building.SettedRopes()) now.push_back(r.InstanceId());
    const std::string& name = building.GetObject().Name();

    for (const ListedRope& r : building.SettedRopes()) {
        if (std::find(w.setted.begin(), w.setted.end(), r.InstanceId()) != w.setted.end()) continue;
        Write(fmt::format("rope plugged: {} into {}", r ? RopeLabel(*r.Get()) : "a rope", name),
              "rope_plugged", {{"rope", RopeJson(r.Get())}, {"building", name}});
    }
    for (std::uint64_t id : w.setted) {
        if (std::find(now.begin(), now.end(), id) != now.end()) continue;
        // The rope is alive here: only a live rope can be handed to OnRopeRemoved.
        Rope* rope = nullptr;
        for (Rope* r : FindObjectsOfType<Rope>())
            if (r->InstanceId() == id) rope = r;
        const auto broken = _broken.find(id);
        if (broken != _broken.end()) {
            Write(fmt::format("rope gone: {} leaves {}, broken by {}", rope ? RopeLabel(*rope) : "a rope",
                              name, broken->second),
                  "rope_gone", {{"rope", RopeJson(rope)}, {"building", name}, {"broken_by", broken->second}});
            _broken.erase(broken);
            continue;
        }
        if (!rope) {
            Write(fmt::format("rope pulled out: a rope out of {}", name), "rope_pulled_out",
                  {{"rope", nullptr}, {"building", name}, {"carrier", nullptr}});
            continue;
        }
        // A torn rope leaves the list from inside its tear event; its own line says so.
        if (rope->SimulatedRope() && rope->SimulatedRope()->IsTorn()) continue;
        std::string by;
        nlohmann::json carrier = nullptr;
        for (RopeHandler* h : FindObjectsOfType<RopeHandler>())
            if (h->CurrentRope() == rope) {
                by = fmt::format(", now carried by {}", h->GetObject().Name());
                carrier = h->GetObject().Name();
            }
        Write(fmt::format("rope pulled out: {} out of {}{}", RopeLabel(*rope), name, by), "rope_pulled_out",
              {{"rope", RopeJson(rope)}, {"building", name}, {"carrier", carrier}});
    }
    w.setted = std::move(now);
}

void Timeline::WatchCarrier(RopeHandler& carrier) {
    CarrierSide& side = _carriers.emplace_back(CarrierSide{Ref<RopeHandler>(&carrier), TeamId::Netural, {}});
    side.side = CurrentSide(side);
    Watch w{Ref<Component>(&carrier), {}};
    w.connections.push_back(carrier.RopeTaken.Subscribe([this, &carrier] {
        const Rope* rope = carrier.CurrentRope();
        Write(fmt::format("rope taken: {} takes {}", carrier.GetObject().Name(),
                          rope ? RopeLabel(*rope) : "a rope"),
              "rope_taken", {{"figure", carrier.GetObject().Name()}, {"rope", RopeJson(rope)}});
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
        if (!r->IsConnected() || !r->Team() || r->TeamId() == own || !r->EndPoint()) continue;
        const float d = glm::distance(at, r->EndPoint()->Position());
        if (d < best) {
            best = d;
            closest = r;
        }
    }
    const std::string who = carrier.GetObject().Name();
    if (closest) {
        _broken[closest->InstanceId()] = who;
        Write(fmt::format("rope broken: {} breaks {}", who, RopeLabel(*closest)), "rope_broken",
              {{"figure", who}, {"rope", RopeJson(closest)}});
    } else {
        Write(fmt::format("rope broken: {} breaks an enemy rope", who), "rope_broken",
              {{"figure", who}, {"rope", nullptr}});
    }
}

void Timeline::WatchRope(Rope& rope) {
    Watch w{Ref<Component>(&rope), {}};
    w.connections.push_back(rope.Torned.Subscribe([this](Rope& torn) {
        Write(fmt::format("rope torn: {}", RopeLabel(torn)), "rope_torn", {{"rope", RopeJson(&torn)}});
    }));
    _others.push_back(std::move(w));
}

std::string Timeline::TeamLabel(const Team* team) const {
    if (!team) return "nobody";
    auto it = _teamNames.find(team->TeamId());
    return it != _teamNames.end() ? it->second : team->GetObject().Name();
}

std::string Timeline::TeamName(TeamId id) const {
    auto it = _teamNames.find(id);
    return it != _teamNames.end() ? it->second : "nobody";
}

std::string Timeline::RopeLabel(const Rope& rope) const {
    const std::string team = rope.Team() ? TeamLabel(rope.Team()) : "teamless";
    if (const Building* from = rope.Building())
        return fmt::format("the {} rope from {}", team, from->GetObject().Name());
    return fmt::format("the {} rope", team);
}

}  // namespace tf::app
