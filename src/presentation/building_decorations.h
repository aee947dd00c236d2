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

// The colour of the team a building holds, as a decoration last saw it. A beaten team turns into a copy
// of its capturer, and the buildings it still holds go over with it without a change of hands of their
// own: a decoration that looks again after each frame's play shows that change too.
class HolderWatch {
public:
    void Seen(const Building& building);
    // The holder, when its colour is not the one last seen (which it then becomes).
    Team* Recoloured(const Building& building);

private:
    Color32 _color;
};

// Recolours the ground zone around a building when it changes hands.
class BasciZoneColorChanger : public Component {
public:
    static constexpr float kGlowAlpha = 0.25f;
    static void Describe(io::TypeBuilder<BasciZoneColorChanger>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    // Follows a holder that changes colour without a change of hands.
    void LateUpdate() override;

private:
    void ChangeColor(Team& team);

    Ref<Building> _building;
    Ref<engine::ParticleEffect> _zone;
    Ref<engine::SpriteRenderer> _spriteRenderer;
    Ref<engine::SpriteRenderer> _glowRenderer;
    Connection _teamChanged;  // ChangeColor on the building's TeamChanged while enabled
    HolderWatch _holder;
};

// Tints a building's mesh with the colour that comes with every hit of outside energy.
class ColorChanger : public Component {
public:
    void ChangeColor(Color color);
    static void Describe(io::TypeBuilder<ColorChanger>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    // Follows a holder that changes colour without a change of hands.
    void LateUpdate() override;

private:
    void OnPointsAdded(Color color);

    Ref<Building> _building;
    Ref<engine::MeshRenderer> _meshRenderer;
    float _maxValue = 10.0f;  // kept for designers; nothing reads it
    Connection _pointsAdded;  // ChangeColor on the building's PointsAdded while enabled
    HolderWatch _holder;
};

// Bursts a particle effect in the new colour when a building changes hands.
class EffectActivator : public Component {
public:
    static void Describe(io::TypeBuilder<EffectActivator>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    // Bursts for a holder that changes colour without a change of hands, too.
    void LateUpdate() override;

private:
    void OnTeamChanged(Team& team);

    Ref<Building> _building;
    Ref<engine::ParticleEffect> _effect;
    Connection _teamChanged;  // OnTeamChanged on the building's TeamChanged while enabled
    HolderWatch _holder;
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
    Connection _teamChanged;  // OnTeamChanged on the building's TeamChanged while enabled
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
    Connection _teamChanged;  // ActivateDestraction on the building's TeamChanged while enabled
};

}  // namespace tf
