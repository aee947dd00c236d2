#pragma once
#include <functional>

#include "platform/game_api.h"

namespace tf {

class CapturingSystem;
class Team;
enum class TeamId : std::int32_t;

// The holder a building shows: its colours, its capture burst and the capture jingle follow
// this, not the capturing system. Two teams' cables fighting over a building at 0 points make the real
// holder flip every few frames; shown as it is, the building flickers and every flip would burst. So a
// change that comes within kHoldSeconds of the last shown one waits until that time is up and then shows
// whoever holds the building then. The first change after a calm spell shows in the same call.
// Owned by its Building, which hosts the delayed call that ends a hold.
class ShownHolder : public engine::Object {
public:
    static constexpr double kHoldSeconds = 1.0;
    // Asks the host to call Release `seconds` from now (in game time).
    using Scheduler = std::function<void(float seconds)>;

    // From creation on: takes the current holder as shown, without announcing it.
    void Follow(tf::CapturingSystem& system, Scheduler schedule);
    // Listening to the capturing system and the holder's team data, while the building is enabled.
    void Connect();
    void Disconnect();
    // The end of a hold: shows the real holder if it is not the one shown.
    void Release();

    // The team shown, as it looked when shown (a team object may since have become a copy of another).
    Team* ShownTeam() const { return _team.Get(); }
    Color32 ShownColor() const { return _color; }
    tf::TeamId ShownTeamId() const { return _id; }
    // Whether a change waits for its hold to end.
    bool IsHolding() const { return _releaseDue; }

    // The new shown holder. Raised at most once per kHoldSeconds.
    Event<ShownHolder, Team&> Changed;

private:
    void OnTeamChanged(Team& team);
    void OnTeamDataChanged(Team& team);
    // Shows the real holder now, or once the hold since the last shown change is over.
    void Consider();
    bool Differs(const Team& real) const;
    void Show(Team& team);
    void WatchData(Team* team);

    tf::CapturingSystem* _system = nullptr;
    Scheduler _schedule;
    Ref<Team> _team;
    Color32 _color;
    tf::TeamId _id{};
    double _shownAt = 0.0;
    bool _everChanged = false;  // no hold before the first shown change
    bool _releaseDue = false;
    Connection _teamChanged;
    Connection _dataChanged;  // the real holder's team data
};

}  // namespace tf
