/*
 * Keeps the running score of a level and decides when the match is over. Update adds up building
 * points per team id, writes the totals into the teams, refreshes the share bar and then looks for
 * an ending; the order matters, because the leader is picked from those totals. Eliminations
 * arrive separately, through each listed team's Lost event. Every ending goes through EndGame,
 * whose _gameOver flag stops further updates and makes later checks return early.
 */
#include "match/teams.h"

#include <algorithm>

#include "match/building.h"
#include "match/stalemate.h"
#include "match/winner_decider.h"
#include "presentation/multi_color_slider.h"

namespace tf {

// The scene supplies the team list and the share bar; buildings and the winner decider are
// searched for in Awake instead.
void Teams::Describe(io::TypeBuilder<Teams>& t) {
    t.Field("_teams", &Teams::_teams);
    t.Field("_multiColorSlider", &Teams::_multiColorSlider);
}

void Teams::Awake() {
    if (_multiColorSlider) _multiColorSlider->CreateBlank();
    _buildings.clear();
    for (Building* b : FindObjectsOfType<Building>()) _buildings.emplace_back(b);
    _winnerDecider = FindObjectOfType<WinnerDecider>();
    if (!_winnerDecider)
        Log::Error("Teams \"{}\": the scene has no WinnerDecider to end the match", GetObject().Name());
    _counter = static_cast<int>(_teams.size());
}

void Teams::OnEnable() {
    for (const Ref<Team>& team : _teams)
        if (team) _teamsLost.Connect<&Teams::OnTeamLost>(team->Lost, this);
}

// Teams already eliminated have left the list, and OnTeamLost dropped their connections at that
// time.
void Teams::OnDisable() {
    for (const Ref<Team>& team : _teams)
        if (team) _teamsLost.Drop(team->Lost);
}

void Teams::Update() {
    if (_gameOver) return;
    ++_elapsedFrames;
    // Each building's side and points read once, not once per team.
    _holdings.clear();
    for (const Ref<Building>& building : _buildings)
        if (building) _holdings.push_back({building->TeamId(), building->TotalPoints()});
    for (const Ref<Team>& team : _teams) {
        if (!team) continue;
        const tf::TeamId id = team->TeamId();
        int sum = 0;
        // Matching goes by id and not by object, so any building with this id counts. With
        // holdings of 10 and 25 for one id and 7 for another, the totals become 35 and 7; a team
        // without buildings gets 0.
        for (const Holding& h : _holdings)
            if (h.team == id) sum += h.points;
        team->SetPoint(sum);
    }
    if (_elapsedFrames >= kRedrawFrames) {
        if (_multiColorSlider) _multiColorSlider->Colorize(LiveTeams());
        _elapsedFrames = 0;
    }
    IsAllBuildingCaptured();
    CheckStalemate();
}

void Teams::CheckStalemate() {
    if (_gameOver) return;
    const double now = Time::Now();
    // The first look happens on the first frame, since the next-check time starts at 0.
    if (now < _nextStalemateCheck) return;
    _nextStalemateCheck = now + kStalemateCheckPeriod;
    if (HoldersCanChange(_buildings)) {
        // One look that finds a possible change clears the mark, so the grace period has to run
        // again from its start.
        _stuckSince = -1.0;
        return;
    }
    if (_stuckSince < 0.0) _stuckSince = now;
    // With looks at 10.0, 10.5 and 11.0 that all find the match stuck, the differences are 0, 0.5
    // and 1.0, so the third look is the earliest that can end it.
    if (now - _stuckSince < kStalemateGrace) return;
    Team* leader = SettledLeader();
    Log::Info("stalemate: no building can change hands any more; {} leads",
              leader ? leader->GetObject().Name() : std::string("nobody"));
    EndGame(leader);
}

Team* Teams::SettledLeader() const {
    Team* leader = nullptr;
    int best = 0;
    for (const Ref<Team>& team : _teams) {
        if (!team) continue;
        int sum = 0;
        for (const Ref<Building>& building : _buildings)
            if (building && building->TeamId() == team->TeamId()) sum += SettledPoints(*building);
        // The first team present is taken even with a sum of 0; after that only a larger sum
        // replaces it, so ties stay with the earlier team.
        if (!leader || sum > best) {
            leader = team.Get();
            best = sum;
        }
    }
    return leader;
}

void Teams::IsAllBuildingCaptured() {
    if (_gameOver) return;
    const Building* first = nullptr;
    for (const Ref<Building>& building : _buildings) {
        if (!building) continue;
        if (!first)
            first = building.Get();
        else if (building->TeamId() != first->TeamId())
            return;
    }
    // A level without buildings never ends this way.
    if (!first) return;
    // Update has just written the totals, so the side holding all the buildings carries their
    // whole sum while teams of other ids stand at 0.
    EndGame(LeadingTeam());
}

void Teams::OnTeamLost(Team& team) {
    if (_gameOver) return;
    auto it =
        std::find_if(_teams.begin(), _teams.end(), [&](const Ref<Team>& t) { return t.Get() == &team; });
    if (it != _teams.end()) {
        _teamsLost.Drop(team.Lost);
        --_counter;
        // The lost team must leave the list before a leader is chosen. It is about to take its
        // capturer's id, and if it stayed, Update would give it the same sum as the capturer.
        _teams.erase(it);
    }
    // Lost comes before the team takes its capturer's identity: the id is still its own.
    if (_counter >= 2 && team.TeamId() != tf::TeamId::First) return;
    // From three teams, losing Third leaves 2 and play goes on; losing another leaves 1 and ends
    // the match. Losing First ends it whatever the count.
    EndGame(LeadingTeam());
}

void Teams::EndGame(Team* leader) {
    if (_winnerDecider) _winnerDecider->EndGame(leader);
    _gameOver = true;
}

Team* Teams::LeadingTeam() const {
    Team* leader = nullptr;
    for (const Ref<Team>& team : _teams)
        if (team && (!leader || team->Points() > leader->Points())) leader = team.Get();
    return leader;
}

std::vector<Team*> Teams::LiveTeams() const {
    std::vector<Team*> teams;
    for (const Ref<Team>& team : _teams)
        if (team) teams.push_back(team.Get());
    return teams;
}

void BuildingCapture::Describe(io::TypeBuilder<BuildingCapture>& t) {
    t.Field("_team", &BuildingCapture::_team);
    t.Field("_buildings", &BuildingCapture::_buildings);
}

}  // namespace tf
