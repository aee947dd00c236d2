#pragma once
#include <cstdint>
#include <vector>

#include "match/capturing_system.h"
#include "match/team.h"
#include "platform/game_api.h"
#include "presentation/shown_holder.h"

namespace tf {

class Rope;
class SetRopeMainTrigger;

// One rope of a building's lists. A rope's object may be destroyed while it is listed: the entry then
// tests empty, but it still counts, still matches its rope by id, and still reports the rope's team.
class ListedRope {
public:
    explicit ListedRope(Rope& rope);

    // The rope while its object exists, else null.
    Rope* Get() const { return _rope.Get(); }
    explicit operator bool() const { return static_cast<bool>(_rope); }
    Rope* operator->() const { return _rope.Get(); }
    std::uint64_t InstanceId() const { return _id; }
    // The team the rope carries (fixed when the rope is made); readable after the rope is gone.
    tf::TeamId TeamId() const;
    // A rope that is gone feeds nothing.
    bool IsConnected() const;

private:
    Ref<Rope> _rope;
    Ref<Team> _team;
    tf::TeamId _teamId;  // the team's id when listed, for a team object that is gone as well
    std::uint64_t _id;
};

// A capturable structure: owns its capturing system, lists the ropes taken from it and plugged into it,
// cuts the ropes it gave out when it changes hands and produces energy while it is calm.
class Building : public Component {
public:
    static constexpr double kProductionPeriod = 3.0;  // seconds between production turns
    static constexpr int kProductionMinPoints = 4;    // produces only from this many points

    Building() = default;

    bool CanGiveRope() const { return _canGiveRopes; }
    const std::vector<ListedRope>& SettedRopes() const { return _settedRopes; }
    const std::vector<ListedRope>& PickedRopes() const { return _pickedRopes; }
    int InitialPoints() const { return _initialPoints; }
    bool IsBuildingNeutral() const { return TeamId() == tf::TeamId::Netural; }
    // A building without a team counts as neutral.
    tf::TeamId TeamId() const;
    int PickUpedRopesCount() const { return static_cast<int>(_pickedRopes.size()); }
    int MaxPickUpedRopes() const { return _maxPickUpedRopes; }
    bool AreRoesDestroyed() const { return _areRopesDestroyed; }
    int TotalPoints() const { return _capturingSystem.TotalPoints(); }
    tf::CapturingSystem& CapturingSystem() { return _capturingSystem; }
    const tf::CapturingSystem& CapturingSystem() const { return _capturingSystem; }
    // The holder its decorations show, which keeps steady while the real one flips back and forth.
    ShownHolder& Shown() { return _shown; }
    const ShownHolder& Shown() const { return _shown; }
    bool IsProducing() const;
    // A rope of another team is listed as plugged in, connected or not (it holds production back).
    bool HasEnemyRope() const;

    // A rope taken from this building's pick-up socket; null is ignored.
    void AddPickedRope(Rope* rope);
    // A rope plugged into one of this building's set sockets: listed, then connected; null is ignored.
    void AddSetedRope(Rope* rope);
    // The rope's tear handler, also called by a set socket that lets its rope go. Announces both lists
    // every time, even for a rope in neither.
    void OnRopeRemoved(Rope& rope);
    bool GetTeamRopeCount() const { return true; }

    // The list of ropes taken from the building may have changed.
    Event<Building> PickUpedRopesChanged;
    // The list of ropes plugged into the building may have changed.
    Event<Building> SettedRopesChanged;
    // After each energy check of a building that gives ropes, with the rope maximum.
    Event<Building, int> EnergyChecked;

    static void Describe(io::TypeBuilder<Building>& t);

protected:
    // At creation: sets up the capturing system with the starting team and points, takes the rope maximum,
    // starts production unless neutral, runs the energy check once.
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    // Ends the feeds into the capturing system that goes with this building.
    void OnDestroy() override;

private:
    void CheckEnergy(int totalPoints);
    void DestroyExcessivePickedRopes();
    void TryDestroyOthersTeamsRopes(Team& team);
    void ResetProduction(Team& team);
    void ProduceEnergy();
    Routine ProducingEnergy();
    void ReleaseShown() { _shown.Release(); }

    int _initialPoints = 0;
    // The socket group comes with the set sockets; until then no building has one and each keeps the
    // maximum it was constructed with.
    Ref<SetRopeMainTrigger> _setRopeMainTrigger;
    bool _canGiveRopes = true;
    Ref<Team> _initialTeam;
    std::vector<ListedRope> _pickedRopes;
    std::vector<ListedRope> _settedRopes;
    int _maxPickUpedRopes = 3;
    bool _areRopesDestroyed = false;
    RoutineHandle _produceEnergyRoutine;
    tf::CapturingSystem _capturingSystem;
    // To its own capturing system, while enabled.
    Connection _destroyOthersRopes, _resetProduction, _checkEnergy;
    ConnectionList _ropesTorn;  // one each time a rope is listed, dropped as it leaves
    ShownHolder _shown;
};

}  // namespace tf
