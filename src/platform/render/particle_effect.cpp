/*
 * Tracks whether a particle effect runs without any per-frame update: Play() stamps the game time,
 * and IsPlaying() and Elapsed() work from that stamp when asked.
 */
#include "platform/render/particle_effect.h"

#include "platform/core/engine.h"
#include "platform/io/registry.h"

namespace tf::engine {

void ParticleEffect::Describe(io::TypeBuilder<ParticleEffect>& t) {
    t.Field("_duration", &ParticleEffect::_duration).Positive();
    t.Field("_looping", &ParticleEffect::_looping);
    t.Field("_playOnAwake", &ParticleEffect::_playOnAwake);
    t.Field("_flash", &ParticleEffect::_flash);
    t.Field("_startColor", &ParticleEffect::_startColor);
}

void ParticleEffect::Play() {
    _playing = true;
    _startTime = Engine::Require().Now();
    ++_playCount;
}

void ParticleEffect::Stop() { _playing = false; }

bool ParticleEffect::IsPlaying() const {
    // The flag stays true after a non-looping effect has run out, so the time test below is needed
    // too.
    if (!_playing) return false;
    // A little slack: frame times summed in binary fall a hair short of the decimal duration.
    return _looping || Engine::Require().Now() - _startTime + 1e-6 < static_cast<double>(_duration);
}

float ParticleEffect::Elapsed() const {
    // Not wrapped for a looping effect: 2.5 s into a 1 s loop this gives 2.5.
    return IsPlaying() ? static_cast<float>(Engine::Require().Now() - _startTime) : 0.0f;
}

void ParticleEffect::OnEnable() {
    // Goes through Play(), so each such enabling restarts the clock and raises the play count.
    if (_playOnAwake) Play();
}

void ParticleEffect::OnDisable() { Stop(); }

}  // namespace tf::engine
