#pragma once
#include "platform/game_api.h"
#include "platform/render/particle_effect.h"

namespace tf {

// Plays and stops the figure's particle effects; the lose effects run on timers.
class PlayerEffectsHandler : public Component {
public:
    void EnableWinEffects();
    // The shock plays for 1.5 s; the smoke follows 3 s after the call and keeps going.
    void EnableLoseEffects();
    void StartTrail();
    void StopTrail();
    void EnableTearEffect();

    static void Describe(io::TypeBuilder<PlayerEffectsHandler>& t);

private:
    Routine Disabling(Ref<engine::ParticleEffect> effect, float delay);
    Routine WaitingForActivation(Ref<engine::ParticleEffect> effect, float delay);

    Ref<engine::ParticleEffect> _winEffect1;
    Ref<engine::ParticleEffect> _winEffect2;
    Ref<engine::ParticleEffect> _shockEffect;
    Ref<engine::ParticleEffect> _smokeEffect;
    Ref<engine::ParticleEffect> _trailEffect;
    Ref<engine::ParticleEffect> _tearEffect;
};

}  // namespace tf
