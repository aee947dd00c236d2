/*
 * Starts and stops the figure's particle effects, skipping those not assigned. Most calls act at
 * once; losing also starts two independent routines that act after a delay.
 */
#include "player/player_effects_handler.h"

namespace tf {

namespace {
void PlayIfThere(const Ref<engine::ParticleEffect>& effect) {
    if (effect) effect->Play();
}
void StopIfThere(const Ref<engine::ParticleEffect>& effect) {
    if (effect) effect->Stop();
}
}  // namespace

void PlayerEffectsHandler::Describe(io::TypeBuilder<PlayerEffectsHandler>& t) {
    t.Field("_winEffect1", &PlayerEffectsHandler::_winEffect1);
    t.Field("_winEffect2", &PlayerEffectsHandler::_winEffect2);
    t.Field("_shockEffect", &PlayerEffectsHandler::_shockEffect);
    t.Field("_smokeEffect", &PlayerEffectsHandler::_smokeEffect);
    t.Field("_trailEffect", &PlayerEffectsHandler::_trailEffect);
    t.Field("_tearEffect", &PlayerEffectsHandler::_tearEffect);
}

void PlayerEffectsHandler::EnableWinEffects() {
    PlayIfThere(_winEffect1);
    PlayIfThere(_winEffect2);
}

void PlayerEffectsHandler::EnableLoseEffects() {
    PlayIfThere(_shockEffect);
    // Both timers start now, not one after the other: the shock stops at 1.5 s and the smoke
    // starts at 3 s. A repeated call does not cancel earlier timers.
    StartRoutine(Disabling(_shockEffect, 1.5f));
    StartRoutine(WaitingForActivation(_smokeEffect, 3.0f));
}

void PlayerEffectsHandler::StartTrail() {
    PlayIfThere(_trailEffect);
}
void PlayerEffectsHandler::StopTrail() {
    StopIfThere(_trailEffect);
}
void PlayerEffectsHandler::EnableTearEffect() {
    PlayIfThere(_tearEffect);
}

// The reference is taken by value so that the suspended routine owns its copy; the effect is
// tested only after the wait.
Routine PlayerEffectsHandler::Disabling(Ref<engine::ParticleEffect> effect, float delay) {
    co_await WaitForSeconds{delay};
    StopIfThere(effect);
}

Routine PlayerEffectsHandler::WaitingForActivation(Ref<engine::ParticleEffect> effect, float delay) {
    co_await WaitForSeconds{delay};
    PlayIfThere(effect);
}

}  // namespace tf
