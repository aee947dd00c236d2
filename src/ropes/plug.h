#pragma once
#include <functional>

#include "platform/game_api.h"
#include "platform/render/particle_effect.h"
#include "platform/render/renderer.h"

namespace tf {

// The connector at a rope's end. The rope's end particles are pinned to the plug, so moving the plug
// drags the cable's end along. Two independent movement slots: the socket glide (local position) and
// the flight towards a target (world position); a new request in a slot stops that slot's last one.
class Plug : public Component {
public:
    engine::MeshRenderer* MeshRenderer() const { return _meshRenderer.Get(); }

    // Detaches the mesh (keeping its world pose) and hides it; the plug's own object stays.
    void DESTRUCTION();
    // Pose in a carrier's hand; the carrier has made its rope point the plug's parent.
    void SetHandRotation();
    // Pose in a set socket, with the plug-in effect; the carrier sets rotation before, scale and place after.
    void SetSocketRotatation();
    // Glide to local (0, 0.5, 0) over 0.2 s.
    void Raise();
    // Glide back to local (0, 0, 0) over 0.2 s.
    void Set();
    // Flies (or, with `isTeleport`, jumps) towards `transform` until within 0.5 units, then calls
    // `onRoutineEnd`; the first step runs inside this call. The plug is not put onto the target: the
    // receiver of the callback parents it where it belongs.
    void FlyTo(Transform* transform, std::function<void()> onRoutineEnd, bool isTeleport);

    static void Describe(io::TypeBuilder<Plug>& t);

private:
    Routine Flying(Vector3 endPosition);
    Routine Flying(Ref<Transform> endPoint, std::function<void()> onRoutineEnd, bool isTeleport);
    Transform* Mesh() const { return _meshRenderer ? &_meshRenderer->GetTransform() : nullptr; }

    Ref<engine::MeshRenderer> _meshRenderer;
    Ref<engine::ParticleEffect> _particleSystem;
    RoutineHandle _socketFlyingRoutine;
    RoutineHandle _playerFlyingRoutine;
};

}  // namespace tf
