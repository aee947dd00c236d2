/*
 * Mixes clip playback into mono samples by working out where each sound stands at a given clock
 * time, rather than by advancing a cursor. A source stores an offset and the clock time it was
 * taken at; its position follows from these and its pitch, so playing, pausing and changing pitch
 * only rewrite that pair. Rendering asks each registered source and one-shot for its value at the
 * sample's time, sums them and limits the result. Sources join and leave the mixer's list as they
 * are enabled and disabled.
 */
#include "platform/audio/source.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"

namespace tf::engine {

namespace {
// Linear interpolation between the clip's samples at `position` seconds (wrapped when looping).
float ClipSample(const AudioClip& clip, double position, bool loop) {
    const std::size_t count = clip.SampleCount();
    if (count == 0 || position < 0.0) return 0.0f;
    double x = position * clip.SampleRate();
    const double n = static_cast<double>(count);
    // Wrapping happens in sample units; without a loop, a position past the end falls through to
    // silence below.
    if (loop) x = std::fmod(x, n);
    if (x >= n) return 0.0f;
    const auto i = static_cast<std::size_t>(x);
    // The last sample of a loop blends into sample 0 so the seam has no step; otherwise it blends
    // with itself and holds its value.
    const auto j = i + 1 < count ? i + 1 : (loop ? 0 : i);
    const float f = static_cast<float>(x - static_cast<double>(i));
    const float a = clip.Sample(i), b = clip.Sample(j);
    return a + (b - a) * f;
}
}  // namespace

float SoftLimit(float x) {
    const float magnitude = std::abs(x);
    if (magnitude <= kLimiterKnee) return x;
    // Above the knee the excess is squeezed by tanh into the room left below the ceiling: the slope is 1
    // at the knee (no kink to hear) and falls towards 0.
    constexpr float headroom = kLimiterCeiling - kLimiterKnee;
    // With a knee of 0.8 and a ceiling of 0.98, an input of 1.0 gives 0.8 + 0.18 * tanh(0.2 /
    // 0.18), about 0.945.
    const float limited = kLimiterKnee + headroom * std::tanh((magnitude - kLimiterKnee) / headroom);
    return std::copysign(limited, x);
}

// ---------------------------------------------------------------- Mixer

double AudioMixer::Now() const { return Engine::Require().RealtimeSinceStartup(); }

void AudioMixer::SetListenerVolume(float v) { _listenerVolume = Clamp01(v); }

void AudioMixer::Render(double start, std::span<float> out, int sampleRate) const {
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Computed from the index instead of summed step by step, so rounding errors do not build
        // up over a long buffer.
        const double t = start + static_cast<double>(i) / sampleRate;
        float sum = 0.0f;
        for (const AudioSource* s : _sources) sum += s->SampleAt(t) * s->Volume();
        for (const OneShot& o : _oneShots)
            sum += ClipSample(*o.clip, (t - o.start) * o.pitch, false) * o.volume;
        out[i] = SoftLimit(sum * _listenerVolume);
    }
}

void AudioMixer::PlayOneShot(std::shared_ptr<const AudioClip> clip, float volume, float pitch) {
    if (!clip || pitch <= 0.0f) return;
    ActiveOneShots();  // drop what has ended so the list stays short
    _oneShots.push_back(OneShot{std::move(clip), Now(), volume, pitch});
}

std::size_t AudioMixer::ActiveOneShots() {
    const double now = Now();
    // Elapsed time is scaled by pitch before the comparison: a 2 s clip at pitch 2 is dropped
    // after 1 s.
    std::erase_if(_oneShots, [now](const OneShot& o) { return (now - o.start) * o.pitch >= o.clip->Length(); });
    return _oneShots.size();
}

void AudioMixer::Add(AudioSource* s) {
    // Removing first keeps a source from being listed, and so heard, twice.
    Remove(s);
    _sources.push_back(s);
}
void AudioMixer::Remove(AudioSource* s) { std::erase(_sources, s); }

float AudioListener::Volume() { return Engine::Require().Get<AudioMixer>().ListenerVolume(); }
void AudioListener::SetVolume(float volume) { Engine::Require().Get<AudioMixer>().SetListenerVolume(volume); }

// ---------------------------------------------------------------- Source

AudioMixer& AudioSource::Mixer() const { return Engine::Require().Get<AudioMixer>(); }

void AudioSource::Describe(io::TypeBuilder<AudioSource>& t) {
    t.Field("_clip", &AudioSource::_clip);
    t.Field("_loop", &AudioSource::_loop);
    t.Field("_playOnAwake", &AudioSource::_playOnAwake);
    t.Field("_volume", &AudioSource::_volume).Range(0.0, 1.0);
    t.Field("_pitch", &AudioSource::_pitch).Positive();
}

void AudioSource::SetClip(std::shared_ptr<const AudioClip> clip) {
    Stop();
    _clip = std::move(clip);
}

// Neither wrapped nor capped, so callers handle the clip's end. With offset 1, pitch 2 and 3 s
// elapsed it gives 7.
double AudioSource::RawPosition(double now) const {
    if (_state == State::Playing) return _offset + (now - _startClock) * _pitch;
    return _offset;
}

void AudioSource::Play() {
    if (!_clip) return;
    _state = State::Playing;
    _offset = 0.0;
    _startClock = Mixer().Now();
}

void AudioSource::Pause() {
    // A non-looping clip that has run out no longer counts as playing, so it cannot be paused.
    if (!IsPlaying()) return;
    _offset = RawPosition(Mixer().Now());
    _state = State::Paused;
}

void AudioSource::UnPause() {
    if (_state != State::Paused) return;
    _state = State::Playing;
    // The offset stays as Pause left it; restarting the clock keeps the paused time out of the
    // position.
    _startClock = Mixer().Now();
}

void AudioSource::Stop() {
    _state = State::Stopped;
    _offset = 0.0;
}

bool AudioSource::IsPlaying() const {
    if (_state != State::Playing || !_clip) return false;
    // A little slack: frame times summed in binary fall a hair short of the decimal length.
    return _loop || RawPosition(Mixer().Now()) + 1e-6 < _clip->Length();
}

double AudioSource::Time() const {
    if (!_clip || _state == State::Stopped) return 0.0;
    const double p = RawPosition(Mixer().Now());
    const double len = _clip->Length();
    if (len <= 0.0) return 0.0;
    return _loop ? std::fmod(p, len) : std::min(p, len);
}

void AudioSource::SetPitch(float pitch) {
    // Written as a negation so that NaN is refused too.
    if (!(pitch > 0.0f)) {
        Log::Warning("{} on \"{}\": pitch {} refused, it must be above 0", TypeName(), GetObject().Name(), pitch);
        return;
    }
    // Bank the position reached at the old pitch first. Otherwise, 4 s into a clip, going from
    // pitch 1 to 2 would jump to 8 s.
    if (_state == State::Playing) {
        const double now = Mixer().Now();
        _offset = RawPosition(now);
        _startClock = now;
    }
    _pitch = pitch;
}

void AudioSource::PlayOneShot(std::shared_ptr<const AudioClip> clip, float volumeScale) {
    // Volume and pitch are fixed at this moment; later changes to the source, or stopping it, do
    // not affect the one-shot.
    Mixer().PlayOneShot(std::move(clip), _volume * volumeScale, _pitch);
}

float AudioSource::SampleAt(double t) const {
    if (_state != State::Playing || !_clip) return 0.0f;
    return ClipSample(*_clip, RawPosition(t), _loop);
}

void AudioSource::OnEnable() {
    Mixer().Add(this);
    // Runs on every enable, so a source that is switched off and on again starts over from the
    // beginning.
    if (_playOnAwake) Play();
}

void AudioSource::OnDisable() {
    Stop();
    // The mixer holds plain pointers, so a source must leave the list before it goes away.
    Mixer().Remove(this);
}

void io::Codec<std::shared_ptr<const AudioClip>>::Read(const Value& v, std::shared_ptr<const AudioClip>& out,
                                                        ReadContext& ctx) {
    out.reset();
    if (v.IsNull()) return;
    const ClipLibrary& lib = ClipLibrary::Default();
    if (!v.IsString()) ctx.Fail(v, fmt::format("expected a clip name or null, found {}", v.KindName()));
    out = lib.Find(v.text);
    if (!out) ctx.Fail(v, fmt::format("unknown clip \"{}\", expected one of {}", v.text, fmt::join(lib.Names(), ", ")));
}

}  // namespace tf::engine
