#pragma once
#include <vector>

#include "match/team.h"
#include "platform/game_api.h"

namespace tf {

class Building;
class MultiColorSlider;
class WinnerDecider;

// The one registry of a level: the teams of the match and every building. Each frame it sums each team's
// points from the buildings of its id, redraws the share bar every fifth frame and hands the match to the
// end of match when one team holds every building, when only one team is left, when the player's team
// is eliminated, or when the match is stuck: nothing left can change who holds a building (see
// HoldersCanChange). A stuck match goes to the team that leads once production has settled, as an
// elimination goes to the leading team: the player wins a stuck match that the player's side leads.
class Teams : public Component {
public:
    // Frames between two redraws of the share bar.
    static constexpr int kRedrawFrames = 5;
    // Game seconds between two looks for a stuck match, and how long it must stay stuck before the match
    // ends (a look may fall between two steps of a hand-over).
    static constexpr double kStalemateCheckPeriod = 0.5;
    static constexpr double kStalemateGrace = 1.0;

    // The teams still in the match, in scene order.
    const std::vector<Ref<Team>>& RegisteredTeams() const { return _teams; }
    bool IsGameOver() const { return _gameOver; }

    static void Describe(io::TypeBuilder<Teams>& t);

protected:
    // At creation: the share bar is prepared and every building of the scene (all exist by now) is found.
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

private:
    void OnTeamLost(Team& team);
    void IsAllBuildingCaptured();
    // The team with the most points; ties go to the first listed. Null when no team is left.
    Team* LeadingTeam() const;
    std::vector<Team*> LiveTeams() const;
    void CheckStalemate();
    // The leader by the points the buildings will settle at.
    Team* SettledLeader() const;
    void EndGame(Team* leader);

    std::vector<Ref<Team>> _teams;
    ConnectionList _teamsLost;  // to each team's Lost while enabled, until it is lost
    Ref<MultiColorSlider> _multiColorSlider;
    Ref<WinnerDecider> _winnerDecider;
    bool _gameOver = false;
    std::vector<Ref<Building>> _buildings;
    struct Holding {
        tf::TeamId team;
        int points;
    };
    std::vector<Holding> _holdings;  // this frame's, of the buildings still there, in order
    int _elapsedFrames = 0;
    int _counter = 0;
    double _nextStalemateCheck = 0.0;  // game time
    double _stuckSince = -1.0;         // game time of the first look that found the match stuck, or -1
};

// A team and a set of buildings, kept for the scene; nothing reads it.
class BuildingCapture : public Component {
public:
    static void Describe(io::TypeBuilder<BuildingCapture>& t);

private:
    Ref<Team> _team;
    std::vector<Ref<Building>> _buildings;
};

}  // namespace tf
