#pragma once
#include <string_view>
#include <vector>

#include "platform/game_api.h"
#include "platform/motion/animator.h"
#include "platform/render/particle_effect.h"
#include "platform/render/renderer.h"

namespace tf {

class Building;
class Team;

// The four that follow a change of hands follow the holder the building shows (Building::Shown), which
// also covers a holder that turns into a copy of its capturer.

// Recolours the ground zone around a building when it changes hands.
class BasciZoneColorChanger : public Component {
public:
    static constexpr float kGlowAlpha = 0.25f;
    static void Describe(io::TypeBuilder<BasciZoneColorChanger>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

private:
    void ChangeColor(Team& team);

    Ref<Building> _building;
    Ref<engine::ParticleEffect> _zone;
    Ref<engine::SpriteRenderer> _spriteRenderer;
    Ref<engine::SpriteRenderer> _glowRenderer;
    Connection _teamChanged;  // ChangeColor on the building's shown holder while enabled
};

// Tints a building's mesh, at every hit of outside energy, with the colour of the holder it shows.
class ColorChanger : public Component {
public:
    void ChangeColor(Color color);
    static void Describe(io::TypeBuilder<ColorChanger>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

private:
    void OnPointsAdded(Color color);
    void OnShownChanged(Team& team);

    Ref<Building> _building;
    Ref<engine::MeshRenderer> _meshRenderer;
    float _maxValue = 10.0f;  // kept for designers; nothing reads it
    Connection _pointsAdded;  // on the building's PointsAdded while enabled
    Connection _shownChanged;
};

// Bursts a particle effect in the new colour when a building changes hands.
class EffectActivator : public Component {
public:
    static void Describe(io::TypeBuilder<EffectActivator>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnTeamChanged(Team& team);

    Ref<Building> _building;
    Ref<engine::ParticleEffect> _effect;
    Connection _teamChanged;  // OnTeamChanged on the building's shown holder while enabled
};

// Shakes a building while ropes are plugged into it.
class BuildingShaker : public Component {
public:
    // The building's controller must offer both triggers.
    static constexpr std::string_view StartShaking = "StartShaking";
    static constexpr std::string_view StopShaking = "StopShaking";
    static void Describe(io::TypeBuilder<BuildingShaker>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void SetAnimationTrigger();

    Ref<Building> _building;
    Ref<engine::Animator> _animator;
    Connection _settedRopesChanged;  // SetAnimationTrigger on the building's SettedRopesChanged while enabled
};

// Sinks its own object out of the way on every change of hands of its building.
class WallMover : public Component {
public:
    static constexpr float kSunkHeight = -5.0f;
    static constexpr float kSinkSeconds = 1.0f;
    static void Describe(io::TypeBuilder<WallMover>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void OnTeamChanged(Team& team);

    Ref<Building> _building;
    Connection _teamChanged;  // OnTeamChanged on the building's shown holder while enabled
};

// Breaks a wall open, with particles, when the human player's team takes the building.
class DestroyWallTrigger : public Component {
public:
    static void Describe(io::TypeBuilder<DestroyWallTrigger>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void ActivateDestraction(Team& team);

    Ref<Building> _building;
    Ref<SceneObject> _wall;
    std::vector<Ref<engine::ParticleEffect>> _particles;
    Connection _teamChanged;  // ActivateDestraction on the building's shown holder while enabled
};

}  // namespace tf
