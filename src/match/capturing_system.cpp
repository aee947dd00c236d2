#include "match/capturing_system.h"

#include <algorithm>
#include <cstdint>

#include "match/team.h"

namespace tf {

namespace {
// Upper bound first, then below 0 becomes 0. Summed wide: Init may have stored any scene value.
int ClampSum(int points, std::int64_t value, int maxPoints) {
    std::int64_t sum = points + value;
    sum = std::min<std::int64_t>(sum, maxPoints);
    sum = std::max<std::int64_t>(sum, 0);
    return static_cast<int>(sum);
}

// A building without a team counts as neutral: every rope drains it.
tf::TeamId IdOf(const Team* team) { return team ? team->TeamId() : tf::TeamId::Netural; }
}  // namespace

void CapturingSystem::Init(Team* team, int initialPoints) {
    _currentTeam = team;
    _totalPoints = initialPoints;
    PointsChanged.Invoke(initialPoints);
    PointsAdded.Invoke(CurrentColor());
}

void CapturingSystem::ApplyEnergy(int value, Team& team) {
    const bool friendly = team.TeamId() == IdOf(_currentTeam.Get());
    // Saturated: the one int that has no negation must not overflow.
    ChangeTeamPoints(friendly ? value : (value == INT32_MIN ? INT32_MAX : -value), team);
}

void CapturingSystem::ApplyEnergy(int value, Team* team) {
    if (team) ApplyEnergy(value, *team);
}

void CapturingSystem::IncreseEnergy(int value) { ChangePoints(value); }

void CapturingSystem::DecreaseEnergy(int value) {
    _totalPoints = ClampSum(_totalPoints, -static_cast<std::int64_t>(value), _maxPoints);
    PointsChanged.Invoke(_totalPoints);
}

void CapturingSystem::ChangePoints(int value) {
    _totalPoints = ClampSum(_totalPoints, value, _maxPoints);
    PointsChanged.Invoke(_totalPoints);
}

void CapturingSystem::ChangeTeamPoints(int value, Team& team) {
    // The energy's team may be eliminated or destroyed by a subscriber; hold it by reference.
    Ref<Team> capturer = &team;
    _totalPoints = ClampSum(_totalPoints, value, _maxPoints);
    PointsChanged.Invoke(_totalPoints);

    if (_totalPoints <= 0 && capturer) {
        if (Team* losing = _currentTeam.Get()) losing->OnBuildingCaptured(*capturer, value);
        if (capturer) {
            ChangeTeam(*capturer);
            ChangePoints(1);
        }
    }
    PointsAdded.Invoke(CurrentColor());
}

void CapturingSystem::ChangeTeam(Team& team) {
    _currentTeam = &team;
    // The capture jingle follows the holder the building shows (ShownHolder), so that a flip back and
    // forth does not ring each time.
    TeamChanged.Invoke(team);
}

tf::Color CapturingSystem::CurrentColor() const {
    if (const Team* team = _currentTeam.Get()) return tf::Color(team->Color());
    return tf::Color::White();
}

}  // namespace tf
