#pragma once
#include <cstdint>
#include <vector>

#include "platform/game_api.h"
#include "platform/render/particle_effect.h"

namespace tf {

class Building;
class Rope;
enum class TeamId : std::int32_t;

// A ball of light in its rope's colour that runs along the rope, one particle per segment, while the rope
// is connected, and goes with the rope when it tears or, at rest, when its own effect has ended. It feeds
// no building: energy flows through ropes only.
class Hadouken : public Component {
public:
    // Seconds per segment of the run.
    static constexpr float kSegmentSeconds = 0.01f;

    // Starts the run along `rope`; `buildingFrom` is kept for designers.
    void Throw(Rope* rope, Building* buildingFrom);
    tf::TeamId TeamId() const;

    static void Describe(io::TypeBuilder<Hadouken>& t);

protected:
    // Leaves the rope's tear event, also when destroyed.
    void OnDisable() override;

private:
    void Disable(Rope& rope);
    // Where the run stands at `index`: N is the rope's start, 1 its last particle, so the ball travels
    // from the source building towards the plug.
    Vector3 RunPoint(int index, int count) const;
    Routine FlyingAlongRope();

    Ref<engine::ParticleEffect> _particleSystem;
    Ref<Rope> _rope;
    ConnectionList _ropeTorn;  // to the rope it flies along
    Ref<Building> _buildingFrom;
    bool _isDisabled = false;
};

// Throws balls: each one a copy of its template, made a child of the rope it runs along.
class Ryu : public Component {
public:
    // Nothing for a rope that is gone or has no team (the ball takes its colour from the team).
    void LaunchHadouken(Rope* rope, Building* buildingFrom);

    static void Describe(io::TypeBuilder<Ryu>& t);

private:
    Template<Hadouken> _hadouken;
};

// Throws one ball along each of its ropes when the level is created and then once a second.
class HadoukenGenerator : public Component {
public:
    static constexpr double kPeriod = 1.0;  // seconds between two rounds

    static void Describe(io::TypeBuilder<HadoukenGenerator>& t);

protected:
    // At creation: names listed ropes without a team, then starts throwing.
    void Awake() override;

private:
    Routine Throwing();

    Ref<Ryu> _ryu;
    std::vector<Ref<Rope>> _ropes;
    Ref<Building> _building;  // never set: balls come from no building
};

}  // namespace tf
