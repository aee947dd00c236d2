#pragma once
#include "platform/core/component.h"
#include "platform/core/math.h"

namespace tf::engine {

namespace io {
template <class T>
class TypeBuilder;
}

// A burst or stream of particles. Headless it keeps only whether it plays: a non-looping effect stops
// by itself once `_duration` seconds of game time (scaled) have passed since it was last played.
class ParticleEffect final : public Component {
public:
    // Starts from the beginning, also when already playing.
    void Play();
    void Stop();
    bool IsPlaying() const;
    // Times Play() was called; lets tests and the front end see a restart of a running effect.
    int PlayCount() const { return _playCount; }
    // Seconds of game time since the last Play(), or 0 when stopped.
    float Elapsed() const;

    Color StartColor() const { return _startColor; }
    void SetStartColor(const Color& c) { _startColor = c; }
    float Duration() const { return _duration; }
    void SetDuration(float seconds) { _duration = seconds > 0.0f ? seconds : _duration; }
    bool Looping() const { return _looping; }
    void SetLooping(bool looping) { _looping = looping; }
    bool PlayOnAwake() const { return _playOnAwake; }
    void SetPlayOnAwake(bool play) { _playOnAwake = play; }
    // A moment the player must not miss (a capture): the front end opens each play with a flash of light
    // and throws the sparks wide at once.
    bool Flash() const { return _flash; }
    void SetFlash(bool flash) { _flash = flash; }

    static void Describe(io::TypeBuilder<ParticleEffect>& t);

protected:
    // Plays when it becomes live if `_playOnAwake`; stops when it stops being live, as a hidden effect ends.
    void OnEnable() override;
    void OnDisable() override;

private:
    float _duration = 1.0f;  // seconds
    bool _looping = false;
    bool _playOnAwake = false;
    bool _flash = false;
    Color _startColor = Color::White();

    bool _playing = false;
    double _startTime = 0.0;
    int _playCount = 0;
};

}  // namespace tf::engine
