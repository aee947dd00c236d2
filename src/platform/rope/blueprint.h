#pragma once
#include <string>

namespace tf::engine {

// How a rope is built: its particles and the physical behaviour of the constraints between them.
// A plain definition with usable defaults; SimulatedRope carries one and checks it before building.
struct RopeBlueprint {
    int _particleCount = 40;   // particles along the rope, both ends included (>= 2)
    float _spacing = 0.25f;    // rest distance between neighbouring particles, units
    float _particleRadius = 0.05f;  // collision radius of each particle, units
    float _particleMass = 0.1f;     // kg per particle
    // Inverse stiffness of the length constraints, m/N; 0 is inextensible.
    float _stretchCompliance = 0.0f;
    // Bending resists folding through a soft constraint between every particle and the one after next.
    bool _bending = true;
    float _bendCompliance = 0.01f;  // m/N; larger bends more easily
    // A segment tears once its length has stayed beyond this multiple of its unscaled rest length (> 1)
    // for `_tearDelay` seconds: a sustained pull tears, the jolt of an end that jumps (a plug snapped into a
    // hand) does not, as the solver spreads it along the rope within a few steps.
    float _tearResistance = 1.5f;
    float _tearDelay = 0.2f;  // s, >= 0
    // Velocity damping, 1/s: the share of velocity lost per second is about damping * 1 s.
    float _damping = 1.0f;

    // Rest length of the whole rope, before any stretching scale.
    float RestLength() const { return _spacing * static_cast<float>(_particleCount - 1); }

    // Empty when the blueprint can build a rope, else what is wrong, naming the field.
    std::string Validate() const;
};

}  // namespace tf::engine
