#pragma once
#include "platform/game_api.h"

namespace tf {

// Swings a level piece along sine waves of engine time around its parent's origin (not around where the
// scene put it) and spins it about its own forward axis. Pieces with equal settings move in step.
class Shifting : public Component {
public:
    static void Describe(io::TypeBuilder<Shifting>& t);

protected:
    void Update() override;

private:
    static float CalculatePosition(float speed, float distacne);

    float _yDistance = 0.0f;
    float _ySpeed = 0.0f;  // radians per second
    float _xDistance = 0.0f;
    float _xSpeed = 0.0f;
    float _zDistance = 0.0f;
    float _zSpeed = 0.0f;
    float _rotationSpeed = 0.0f;  // degrees per second
    float yPos = 0.0f;
    float xPos = 0.0f;
    float zPos = 0.0f;
};

// Keeps its object (a label, a sign) facing the main camera, upright: no roll.
class RotationLocker : public Component {
protected:
    void Update() override;

private:
    // What the last turn was made from and gave: with the camera and the object where they were and the
    // turn still in place, turning again would set the same rotation.
    Vector3 _cameraAt{0.0f};
    Vector3 _at{0.0f};
    Quaternion _turned{0.0f, 0.0f, 0.0f, 0.0f};  // matches no rotation before the first turn
};

}  // namespace tf
