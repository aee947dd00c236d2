#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/game_api.h"
#include "platform/render/renderer.h"
#include "platform/rope/attachment.h"
#include "platform/rope/simulated_rope.h"
#include "platform/rope/solver.h"
#include "ropes/plug.h"

namespace tf {

class Building;
class CapturingSystem;
class Team;
enum class TeamId : std::int32_t;

// One cable of the match. Plugged into a building it feeds that building's capturing system a point at
// once and then at a fixed rhythm, scrolling its texture to show the flow; torn, cut by a saw or
// disconnected with destruction it drops loose, sinks and is removed.
class Rope : public Component {
public:
    Rope();

    // The source building, whose pick-up socket made the rope.
    void SetBuilding(Ref<tf::Building> building) { _building = std::move(building); }
    // Takes the team itself, not its id: a capture hands the building this very object.
    void SetTeamId(Ref<tf::Team> team) { _team = std::move(team); }
    // Called by every later Connect; a second call replaces the first.
    void LaunchOnRopeConnected(std::function<void()> callback) { _onRopeConnected = std::move(callback); }

    // Starts the feed into `capturingSystem` (first point inside this call) and the texture flow. A feed
    // ends by itself once its capturing system is gone. A second Connect ends the earlier feed.
    void Connect(CapturingSystem& capturingSystem);
    // Stops the feed and the saw test; with `destroyRope` starts one more disappearing sequence per call.
    // Tells no building: callers that list ropes update their lists themselves.
    void Disconnect(bool destroyRope);
    // Removes the rope from the scene at once.
    void Disable();

    tf::Building* Building() const { return _building.Get(); }
    tf::Team* Team() const { return _team.Get(); }
    tf::TeamId TeamId() const;
    int Multiplier() const { return _multiplier; }
    engine::MeshRenderer* Renderer() const { return _meshRenderer.Get(); }
    engine::SimulatedRope* SimulatedRope() const { return _simulatedRope.Get(); }
    Transform* StartPoint() const { return _startPoint.Get(); }
    Transform* EndPoint() const { return _plug ? &_plug->GetTransform() : nullptr; }
    bool IsTorn() const { return _isTorn; }
    bool IsConnected() const { return _isConnected; }
    // A disappearing sequence has begun: the rope is on its way out of play and no hand takes it.
    bool IsDisappearing() const { return _isDisappearing; }
    tf::Plug* Plug() const { return _plug.Get(); }

    // Raised once, when the simulated rope tears; subscribers still see IsTorn() false.
    Event<Rope, Rope&> Torned;

    static void Describe(io::TypeBuilder<Rope>& t);

protected:
    // Subscribes the tear handler to the simulated rope and the saw test to the solver.
    void OnEnable() override;
    void OnDisable() override;
    // Keeps the length constraints aiming at 1/1.2 of the present length.
    void Update() override;

private:
    void DetectCollision(engine::RopeSolver& solver, const std::vector<engine::RopeContact>& contacts);
    void Disappear(engine::SimulatedRope& rope, const engine::RopeTearInfo& info);
    Routine GivingEnergy(Ref<CapturingSystem> capturingSystem, std::uint32_t connection);
    Routine MovingTexture(std::uint32_t connection);
    Routine Disappearing();
    void Fall();
    // Still the connection that a routine was started for: a reconnection between two steps must not
    // leave the earlier feed running beside the new one.
    bool StillConnected(std::uint32_t connection) const { return _isConnected && _connection == connection; }

    Ref<engine::SimulatedRope> _simulatedRope;
    Ref<Transform> _startPoint;
    Ref<engine::MeshRenderer> _meshRenderer;
    Ref<engine::RopeAttachment> _endAttachment;
    Ref<engine::RopeAttachment> _startAttachment;
    Ref<tf::Plug> _plug;
    const float _movingDownSpeed;  // units per second
    const float _movingDownTime;   // seconds
    bool _isTorn = false;
    bool _isConnected = false;
    bool _isDisappearing = false;
    std::function<void()> _onRopeConnected;
    std::vector<engine::RopeContact> _collisionEvent;
    Ref<tf::Building> _building;
    Ref<tf::Team> _team;
    int _multiplier = 1;
    std::uint32_t _connection = 0;
    Connection _tearConnection;     // Disappear on the simulated rope's tear event
    Connection _contactConnection;  // DetectCollision on the solver's contact report
};

}  // namespace tf
