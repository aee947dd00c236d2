#pragma once
#include "platform/game_api.h"

namespace tf {

class Team;

// A building's capture points and the team that holds it; the one place where a building changes
// hands. Owned by its Building for the building's whole life; an engine object so that a rope's feed
// can hold it by Ref.
class CapturingSystem : public engine::Object {
public:
    CapturingSystem() = default;
    CapturingSystem(const CapturingSystem&) = delete;
    CapturingSystem& operator=(const CapturingSystem&) = delete;

    int MaxPoints() const { return _maxPoints; }
    int TotalPoints() const { return _totalPoints; }
    // The team object that holds the building; null only before Init or when the building has no team.
    Team* CurrentTeam() const { return _currentTeam.Get(); }

    // Set-up at the building's creation: no clamping (a scene value out of range is clamped by the next
    // change), no TeamChanged.
    void Init(Team* team, int initialPoints);
    // Energy of `team` from outside (a rope, an energy ball): it reinforces the building of the same id
    // and drains any other, which passes to `team` when it reaches 0. Energy without a team is ignored.
    void ApplyEnergy(int value, Team& team);
    void ApplyEnergy(int value, Team* team);
    // The building's own production: no capture check, no PointsAdded.
    void IncreseEnergy(int value);
    void DecreaseEnergy(int value);

    // The new TotalPoints after every change attempt, also when the value stays the same.
    Event<CapturingSystem, int> PointsChanged;
    // The colour of the holding team, at Init and after every hit of outside energy.
    Event<CapturingSystem, tf::Color> PointsAdded;
    // The new holder, when the building changes hands.
    Event<CapturingSystem, Team&> TeamChanged;

private:
    static constexpr int _maxPoints = 60;

    void ChangePoints(int value);
    void ChangeTeamPoints(int value, Team& team);
    void ChangeTeam(Team& team);
    tf::Color CurrentColor() const;

    int _totalPoints = 0;
    Ref<Team> _currentTeam;
};

}  // namespace tf
