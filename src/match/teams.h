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
// end of match when one team holds every building, when only one team is left, or when the player's
// team is eliminated.
class Teams : public Component {
public:
    // Frames between two redraws of the share bar.
    static constexpr int kRedrawFrames = 5;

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
    void EndGame();

    std::vector<Ref<Team>> _teams;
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
