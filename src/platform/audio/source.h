#pragma once
#include <memory>
#include <span>
#include <vector>

#include "platform/audio/clip.h"
#include "platform/core/component.h"
#include "platform/io/registry.h"

namespace tf::engine {

class AudioSource;

// Where the limiter starts to bend the mix (quieter sums pass unchanged), and the level no sum passes:
// a little below full scale, so that float rounding of the curve's flat end cannot touch it.
inline constexpr float kLimiterKnee = 0.8f;
inline constexpr float kLimiterCeiling = 0.98f;
// The mix's limiter, sample by sample: the identity up to the knee, then a smooth curve towards the
// ceiling, so that jingles over the background do not clip. Odd: -x gives -SoftLimit(x).
// Without memory, so a mix rendered in pieces is the mix rendered whole.
float SoftLimit(float x);

// The engine's audio clock and mix. The clock is the engine's unscaled time (sound does not slow down
// with the time scale); headless that is all it does. The desktop front end pulls samples with Render.
class AudioMixer {
public:
    double Now() const;

    float ListenerVolume() const { return _listenerVolume; }
    void SetListenerVolume(float v);

    // Mono samples from clock time `start`, one per 1/sampleRate s: every playing source and one-shot,
    // each times its volume, all times the listener's volume, through SoftLimit (so always inside
    // -1..1). Reads state only.
    void Render(double start, std::span<float> out, int sampleRate = AudioClip::kSampleRate) const;

    // Fire-and-forget playback of a clip from now.
    void PlayOneShot(std::shared_ptr<const AudioClip> clip, float volume, float pitch);
    // One-shots still sounding (finished ones are dropped as they are counted).
    std::size_t ActiveOneShots();

    void Add(AudioSource* s);
    void Remove(AudioSource* s);
    const std::vector<AudioSource*>& Sources() const { return _sources; }

private:
    struct OneShot {
        std::shared_ptr<const AudioClip> clip;
        double start;
        float volume, pitch;
    };
    std::vector<AudioSource*> _sources;  // in the order they became live
    std::vector<OneShot> _oneShots;
    float _listenerVolume = 1.0f;
};

// The listener's global volume (0..1), applied to every sound of the match.
struct AudioListener {
    static float Volume();
    static void SetVolume(float volume);
};

// Plays one clip. Its playback position follows the mixer clock: position = offset + elapsed × pitch,
// so pausing keeps the position, and a pitch change takes effect from the moment it is made.
class AudioSource final : public Component {
public:
    const std::shared_ptr<const AudioClip>& Clip() const { return _clip; }
    void SetClip(std::shared_ptr<const AudioClip> clip);

    // From the start of the clip (also when already playing). Without a clip nothing happens.
    void Play();
    // Keeps the position; does nothing unless playing.
    void Pause();
    // Goes on from where Pause left off; does nothing unless paused.
    void UnPause();
    // Back to the start, silent.
    void Stop();
    // Playing and, unless looping, not yet past the end of the clip.
    bool IsPlaying() const;
    bool IsPaused() const { return _state == State::Paused; }
    // Position in the clip, seconds (wrapped when looping, at most the clip's length otherwise).
    double Time() const;
    // Plays `clip` once on top of whatever this source plays, at this source's volume and pitch.
    void PlayOneShot(std::shared_ptr<const AudioClip> clip, float volumeScale = 1.0f);

    float Volume() const { return _volume; }
    void SetVolume(float v) { _volume = Clamp01(v); }
    float Pitch() const { return _pitch; }
    // Scales the playback rate: pitch 2 plays twice as fast. Values at or below 0 are refused.
    void SetPitch(float pitch);
    bool Loop() const { return _loop; }
    void SetLoop(bool loop) { _loop = loop; }
    bool PlayOnAwake() const { return _playOnAwake; }
    void SetPlayOnAwake(bool play) { _playOnAwake = play; }

    // The sample this source contributes at clock time `t` (before volumes), for the mixer.
    float SampleAt(double t) const;

    static void Describe(io::TypeBuilder<AudioSource>& t);

protected:
    // Joins the mix and, with `_playOnAwake`, starts playing when it becomes live; stops when it stops being live.
    void OnEnable() override;
    void OnDisable() override;

private:
    enum class State { Stopped, Playing, Paused };
    double RawPosition(double now) const;
    AudioMixer& Mixer() const;

    std::shared_ptr<const AudioClip> _clip;
    bool _loop = false;
    bool _playOnAwake = true;
    float _volume = 1.0f;
    float _pitch = 1.0f;

    State _state = State::Stopped;
    double _offset = 0.0;      // clip seconds at _startClock
    double _startClock = 0.0;  // mixer time of the last play, unpause or pitch change
};

// Clips by name from the clip library: "win", "background1", ... or null.
template <>
struct io::Codec<std::shared_ptr<const AudioClip>> {
    static void Read(const Value& v, std::shared_ptr<const AudioClip>& out, ReadContext& ctx);
    static Value Write(const std::shared_ptr<const AudioClip>& c) {
        return c ? Value::String(c->Name()) : Value::Null();
    }
};

}  // namespace tf::engine
