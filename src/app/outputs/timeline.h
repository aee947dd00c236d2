#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/game_api.h"

namespace tf {
class Building;
class Rope;
class RopeHandler;
class Team;
class Teams;
class WinnerDecider;
enum class TeamId : std::int32_t;
}  // namespace tf

namespace tf::app {

// Writes what happens to ropes and buildings to the engine's log, one line per happening, stamped with
// game time by the log sink: ropes taken, plugged, pulled out, torn and broken, buildings changing hands,
// teams eliminated. It only listens: it finds the match's objects by scene searches and subscribes to
// their events, so the game logic needs no log lines of its own for the runner.
//
// Objects are picked up at the end of the routine phase and at the end of each frame, in creation order,
// so a rope made by a taking routine is watched before it can tear in the next physics step.
class Timeline final : public engine::EngineSystem {
public:
    // After the game's own systems, so that their end-of-frame work is seen in the same frame.
    static constexpr int kOrder = 1000;

    Timeline();
    ~Timeline() override;

    // Picks up buildings, teams, carriers and ropes not yet watched. The runner calls it once right after
    // the first scene has loaded; the frame calls it from then on.
    void Scan();
    // How many lines have been written (tests, the run's summary).
    std::int64_t LineCount() const { return _lines; }

    // What the run's summary reads. The match's teams are those the last team registry seen listed when
    // first seen; in a scene without a registry, every team object that is not a figure's and not
    // neutral. Eliminated ones stay listed.
    struct MatchTeam {
        Ref<Team> team;
        std::string name;
        int captures = 0;  // buildings it took from another team
        bool eliminated = false;
        float points = -1.0f;  // as last told to the listeners; negative: not yet told
    };
    Teams* Registry() const { return _registry.Get(); }
    WinnerDecider* Decider() const { return _decider.Get(); }
    const std::vector<MatchTeam>& MatchTeams() const { return _matchTeams; }
    // A team's points: the registry's sum, or without a registry the same sum made here (the points of
    // the buildings of the team's id).
    float TeamPoints(const MatchTeam& team) const;
    // The sum of the points of the buildings of the team's id, counted here (the registry counts its sum
    // only from its first update on).
    float BuildingPoints(const MatchTeam& team) const;
    // Game time at which the registry was first seen (the start of the match); 0 without one.
    double MatchStart() const { return _matchStart; }
    // Names a team by the registered team that first bore its present id; a figure's own Team component
    // and an eliminated team that took over a capturer's identity are named after that team.
    std::string TeamLabel(const Team* team) const;
    // The registered team that first bore `id`; "nobody" for an id no team bore.
    std::string TeamName(TeamId id) const;

    // Every happening as an event name and its fields, for the trace and the report (names and fields
    // in the README): each line of the timeline and, while any listener is added, the changes of a
    // building's points and of a match team's points (at the end of the frame).
    using Listener = std::function<void(std::string_view event, const nlohmann::json& fields)>;
    void AddListener(Listener listener);

    void AfterRoutines(float dt) override;
    void EndOfFrame() override;

private:
    struct BuildingWatch;
    struct Watch {
        Ref<Component> target;
        std::vector<Connection> connections;
    };

    void WatchBuilding(Building& building);
    void WatchTeam(Team& team);
    void WatchCarrier(RopeHandler& carrier);
    void WatchRope(Rope& rope);
    void OnSettedRopesChanged(BuildingWatch& watch);
    void OnEnemyRopeBreaked(RopeHandler& carrier);
    void Write(const std::string& line, std::string_view event, const nlohmann::json& fields);
    void Tell(std::string_view event, const nlohmann::json& fields);
    void ReportTeamPoints();
    nlohmann::json RopeJson(const Rope* rope) const;
    // One line in the frame a match is decided, so its stamp is the game time of the end.
    void ReportEndings();
    void WatchRegistry(Teams& registry);
    // The trace's marker of a match's start in the active scene.
    void LevelStarted();
    // A figure changes sides when the team object it stands for is beaten (its own, or one of its id).
    void ReportSideChanges();

    std::string RopeLabel(const Rope& rope) const;

    // The scene last seen active (never dereferenced: a new load is made before the old one goes) and the
    // starts of each scene so far, for the trace's markers.
    const void* _scene = nullptr;
    const void* _levelScene = nullptr;  // the scene whose match start was last marked
    std::map<std::string, int> _starts;
    bool _active = false;
    std::uint64_t _scannedAt = 0;  // the engine's scene version at the last scan
    std::unordered_set<std::uint64_t> _seen;  // instance ids; only looked up, never walked
    std::map<TeamId, std::string> _teamNames;
    std::vector<Ref<WinnerDecider>> _undecided;
    Ref<Teams> _registry;
    Ref<WinnerDecider> _decider;
    std::vector<MatchTeam> _matchTeams;
    double _matchStart = 0.0;
    struct CarrierSide {
        Ref<RopeHandler> carrier;
        TeamId side;
        Ref<Team> own;  // the carrier's own Team component when it has one, as last found
    };
    static TeamId CurrentSide(CarrierSide& c);
    // Each watched carrier's side at the end of the last frame.
    std::vector<CarrierSide> _carriers;
    // Teams eliminated in this frame, by instance id, with their names from before: an eliminated team
    // takes on its capturer's identity before the building it lost announces the change.
    std::map<std::uint64_t, std::string> _lostThisFrame;
    // Ropes being broken, by instance id, with who breaks them: their leaving a building is no pull-out.
    std::map<std::uint64_t, std::string> _broken;
    std::vector<std::unique_ptr<BuildingWatch>> _buildings;
    std::vector<Watch> _others;
    std::int64_t _lines = 0;
    std::vector<Listener> _listeners;
};

}  // namespace tf::app
