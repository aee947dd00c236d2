#include "presentation/shown_holder.h"

#include "feedback/sound_handler.h"
#include "match/capturing_system.h"
#include "match/team.h"

namespace tf {

void ShownHolder::Follow(tf::CapturingSystem& system, Scheduler schedule) {
    _system = &system;
    _schedule = std::move(schedule);
    if (Team* team = system.CurrentTeam()) {
        _team = team;
        _color = team->Color();
        _id = team->TeamId();
    }
}

void ShownHolder::Connect() {
    if (!_system) return;
    _teamChanged = _system->TeamChanged.Connect<&ShownHolder::OnTeamChanged>(this);
    WatchData(_system->CurrentTeam());
    // A change made while the building was off shows now (or after its hold).
    Consider();
}

void ShownHolder::Disconnect() {
    _teamChanged.Disconnect();
    _dataChanged.Disconnect();
}

void ShownHolder::WatchData(Team* team) {
    _dataChanged.Disconnect();
    if (team) _dataChanged = team->DataChanged.Connect<&ShownHolder::OnTeamDataChanged>(this);
}

void ShownHolder::OnTeamChanged(Team& team) {
    WatchData(&team);
    Consider();
}

// A beaten team becomes a copy of its capturer: the buildings it still holds go over without a change of
// hands of their own.
void ShownHolder::OnTeamDataChanged(Team& /*team*/) { Consider(); }

void ShownHolder::Release() {
    _releaseDue = false;
    Consider();
}

// By look, not by object: a beaten team turned into its capturer's copy and the capturer itself show the
// same, and a building passing between them is no change to see.
bool ShownHolder::Differs(const Team& real) const { return real.Color() != _color || real.TeamId() != _id; }

void ShownHolder::Consider() {
    Team* real = _system ? _system->CurrentTeam() : nullptr;
    if (!real) return;
    if (!Differs(*real)) {
        _team = real;
        return;
    }
    const double since = Engine::Require().Now() - _shownAt;
    // A hair of slack: the delayed call lands on the frame where the hold is up, give or take rounding.
    if (!_everChanged || since >= kHoldSeconds - 1e-6) {
        Show(*real);
        return;
    }
    // One pending release at a time; it shows whoever holds the building when it comes.
    if (_releaseDue || !_schedule) return;
    _releaseDue = true;
    _schedule(static_cast<float>(kHoldSeconds - since));
}

void ShownHolder::Show(Team& team) {
    const bool toPlayer = team.TeamId() == tf::TeamId::First && _id != tf::TeamId::First;
    _team = &team;
    _color = team.Color();
    _id = team.TeamId();
    _shownAt = Engine::Require().Now();
    _everChanged = true;
    Changed.Invoke(team);
    if (toPlayer)
        if (SoundHandler* sound = SoundHandler::Instance()) sound->PlayCapturingSound();
}

}  // namespace tf
