/*
 * Runs a capturable building, driven largely by the events of its own capturing system. A change
 * of points leads to the energy check, which cuts surplus picked ropes; a change of team leads to
 * cutting picked ropes and restarting production. Ropes enter through the two add methods and
 * leave through the tear handler, so cutting a rope can shrink a list while it is being walked.
 * List entries carry their own ids because a rope's object may go first.
 */
#include "match/building.h"

#include <algorithm>

#include "carrying/set_rope_main_trigger.h"
#include "ropes/rope.h"

namespace tf {

ListedRope::ListedRope(Rope& rope)
    : _rope(&rope), _team(rope.Team()), _teamId(rope.Team() ? rope.Team()->TeamId() : tf::TeamId::Netural),
      _id(rope.InstanceId()) {}

// The live team is asked first; the id saved at listing answers only once the team object is gone,
// or when the rope had no team.
tf::TeamId ListedRope::TeamId() const {
    if (const Team* team = _team.Get()) return team->TeamId();
    return _teamId;
}

bool ListedRope::IsConnected() const {
    const Rope* rope = _rope.Get();
    return rope && rope->IsConnected();
}

tf::TeamId Building::TeamId() const {
    const Team* team = _capturingSystem.CurrentTeam();
    return team ? team->TeamId() : tf::TeamId::Netural;
}

// A handle can outlast its routine, so the engine is asked whether it still runs.
bool Building::IsProducing() const {
    return static_cast<bool>(_produceEnergyRoutine) && Engine::Require().Routines().IsRunning(_produceEnergyRoutine);
}

void Building::Awake() {
    if (!_initialTeam) Log::Error("Building \"{}\": no _initialTeam; it starts without a team", GetObject().Name());
    _capturingSystem.Init(_initialTeam.Get(), _initialPoints);
    // A delayed call, not a routine: the building runs exactly one routine, its production.
    _shown.Follow(_capturingSystem, [this](float seconds) { Invoke(&Building::ReleaseShown, seconds); });

    if (!_setRopeMainTrigger)
        Log::Warning("Building \"{}\": no _setRopeMainTrigger; at most {} ropes out", GetObject().Name(),
                     _maxPickUpedRopes);
    else
        _maxPickUpedRopes = _setRopeMainTrigger->GetActiveTriggerCount();

    // A neutral building starts no routine here; its first capture does so through
    // ResetProduction.
    if (TeamId() != tf::TeamId::Netural) ProduceEnergy();
    // Called by hand because the handlers are connected in OnEnable, not here, so Init's
    // announcement is not relied on. It needs the rope maximum settled above.
    CheckEnergy(_capturingSystem.TotalPoints());
}

void Building::OnEnable() {
    _destroyOthersRopes = _capturingSystem.TeamChanged.Connect<&Building::TryDestroyOthersTeamsRopes>(this);
    _resetProduction = _capturingSystem.TeamChanged.Connect<&Building::ResetProduction>(this);
    _checkEnergy = _capturingSystem.PointsChanged.Connect<&Building::CheckEnergy>(this);
    _shown.Connect();
}

void Building::OnDisable() {
    _shown.Disconnect();
    _destroyOthersRopes.Disconnect();
    _resetProduction.Disconnect();
    _checkEnergy.Disconnect();
}

void Building::OnDestroy() {
    // A connected rope's feed holds the capturing system, which dies with this building.
    for (const ListedRope& entry : _settedRopes)
        if (entry.IsConnected()) entry->Disconnect(false);
}

void Building::AddPickedRope(Rope* rope) {
    if (!rope) return;
    _ropesTorn.Connect<&Building::OnRopeRemoved>(rope->Torned, this);
    _pickedRopes.emplace_back(*rope);
    PickUpedRopesChanged.Invoke();
}

void Building::AddSetedRope(Rope* rope) {
    if (!rope) return;
    _ropesTorn.Connect<&Building::OnRopeRemoved>(rope->Torned, this);
    _settedRopes.emplace_back(*rope);
    // Connected only after listing, so whatever this sets off already finds the rope in the list.
    rope->Connect(_capturingSystem);
    SettedRopesChanged.Invoke();
}

void Building::OnRopeRemoved(Rope& rope) {
    _ropesTorn.Drop(rope.Torned);
    // By id, so that a rope destroyed earlier in this frame still finds its entry.
    const std::uint64_t id = rope.InstanceId();
    // Takes out the first match only and leaves the list alone when there is none.
    auto removeFirst = [id](std::vector<ListedRope>& list) {
        auto it = std::find_if(list.begin(), list.end(), [id](const ListedRope& e) { return e.InstanceId() == id; });
        if (it != list.end()) list.erase(it);
    };
    removeFirst(_settedRopes);
    removeFirst(_pickedRopes);
    SettedRopesChanged.Invoke();
    PickUpedRopesChanged.Invoke();
}

void Building::CheckEnergy(int /*totalPoints*/) {
    // A building that gives no ropes neither cuts any nor announces the check.
    if (!_canGiveRopes) return;
    DestroyExcessivePickedRopes();
    EnergyChecked.Invoke(_maxPickUpedRopes);
}

void Building::DestroyExcessivePickedRopes() {
    // From the last index down to the maximum, both included; lower indexes are never touched. Indexes are
    // rechecked each turn: a disconnect must not be trusted to leave the list alone.
    const int lowest = std::max(_maxPickUpedRopes, 0);
    // With a maximum of 3 and five ropes listed, indexes 4 and 3 are visited and 0 to 2 stay.
    for (int i = static_cast<int>(_pickedRopes.size()) - 1; i >= lowest; --i) {
        if (i >= static_cast<int>(_pickedRopes.size())) continue;
        const ListedRope& entry = _pickedRopes[static_cast<std::size_t>(i)];
        // Only connected ropes are cut: one still being carried, or already gone, is passed over
        // even above the maximum.
        if (entry.IsConnected()) entry->Disconnect(true);
    }
}

void Building::TryDestroyOthersTeamsRopes(Team& /*team*/) {
    for (std::size_t i = 0; i < _pickedRopes.size(); ++i) {
        Rope* rope = _pickedRopes[i].Get();
        if (!rope) continue;
        _areRopesDestroyed = true;
        rope->Disconnect(true);
    }
}

void Building::ResetProduction(Team& /*team*/) {
    // The old routine is stopped first, so that two never produce side by side. The new holder
    // also waits a full period before its first gain.
    if (_produceEnergyRoutine) StopRoutine(_produceEnergyRoutine);
    ProduceEnergy();
}

void Building::ProduceEnergy() { _produceEnergyRoutine = StartRoutine(ProducingEnergy()); }

// Judged against the present holder: once a rope's team captures the building, that rope no longer
// counts as an enemy one.
bool Building::HasEnemyRope() const {
    const tf::TeamId own = TeamId();
    return std::any_of(_settedRopes.begin(), _settedRopes.end(),
                       [own](const ListedRope& e) { return e.TeamId() != own; });
}

Routine Building::ProducingEnergy() {
    const WaitForSeconds wait{kProductionPeriod};
    // Has no end of its own; it runs until ResetProduction stops it or the engine ends it.
    for (;;) {
        co_await wait;
        // Conditions are read afresh after each wait, so a rope picked up meanwhile cancels this
        // turn only. With a maximum of 3, 10 points become 13, and 59 become 60, the cap; at 3
        // points nothing is produced.
        if (_pickedRopes.empty() && _capturingSystem.TotalPoints() >= kProductionMinPoints && !HasEnemyRope())
            _capturingSystem.IncreseEnergy(_maxPickUpedRopes);
    }
}

// The rope maximum is not read from the scene: Awake takes it from the trigger group, or leaves it
// at 3.
void Building::Describe(io::TypeBuilder<Building>& t) {
    t.Field("_initialPoints", &Building::_initialPoints).Min(0);  // points are never negative
    t.Field("_setRopeMainTrigger", &Building::_setRopeMainTrigger);
    t.Field("_canGiveRopes", &Building::_canGiveRopes);
    t.Field("_initialTeam", &Building::_initialTeam);
}

}  // namespace tf
