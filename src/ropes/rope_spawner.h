#pragma once
#include "platform/game_api.h"

namespace tf {

class Building;
class Rope;
class RopeHandler;

// Makes the ropes of one pick-up socket. Keeps exactly one pending rope and carrier: every Spawn replaces
// both, and AttachRope hands over whatever is pending at that moment.
class RopeSpawner : public Component {
public:
    // A new rope under the rope point, its plug waiting at the spawner, coloured and teamed after the
    // carrier, sourced at the spawner's building. Null (with an error logged) when the spawner has no
    // rope point or no rope template.
    Rope* Spawn(RopeHandler& handler);
    // Fixes the pending rope's start end at the building and gives the rope to the pending carrier.
    void AttachRope();
    void SetRopePoint(Transform* point) { _ropePoint = point; }

    Transform* RopePoint() const { return _ropePoint.Get(); }
    Rope* CachedRope() const { return _cachedRope.Get(); }
    RopeHandler* CachedRopeHandler() const { return _cachedRopeHandler.Get(); }

    static void Describe(io::TypeBuilder<RopeSpawner>& t);

protected:
    // Before the first frame: the rope point stands on the spawner, wherever the scene or the distributor
    // put it.
    void Start() override;

private:
    void ChangeColor(Rope& rope, RopeHandler& handler);

    Template<Rope> _ropeTemplate;
    Ref<Transform> _startPoint;
    Ref<Transform> _ropePoint;
    Ref<tf::Building> _building;
    Ref<RopeHandler> _cachedRopeHandler;
    Ref<Rope> _cachedRope;
};

}  // namespace tf
