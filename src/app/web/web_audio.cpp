#include "app/web/web_audio.h"

#include <algorithm>
#include <cmath>
#include <span>

#include <emscripten/em_js.h>
#include <emscripten/emscripten.h>

#include "platform/audio/source.h"

// The context is made by the page's script at the first gesture (Module.tfAudio); none before.
EM_JS(double, tf_audio_time, (), {
    const ctx = Module.tfAudio;
    return ctx && ctx.state === "running" ? ctx.currentTime : -1;
});

EM_JS(void, tf_audio_play, (const float* samples, int count, int rate, double when), {
    const ctx = Module.tfAudio;
    const buffer = ctx.createBuffer(1, count, rate);
    buffer.copyToChannel(HEAPF32.subarray(samples >> 2, (samples >> 2) + count), 0);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    source.start(when);
    Module.tfAudioQueued = (Module.tfAudioQueued || 0) + count;  // samples, for tests and tools
});

EM_JS(void, tf_audio_suspend, (int hidden), {
    const ctx = Module.tfAudio;
    if (!ctx) return;
    if (hidden) ctx.suspend(); else ctx.resume();
});

namespace tf::web {

void WebAudio::Pump(const engine::AudioMixer& mixer) {
    const double contextNow = tf_audio_time();
    if (contextNow < 0.0) {
        _anchored = false;
        return;
    }
    const double now = mixer.Now();
    // Starting, or the queue ran dry (a long frame, a stall): go on from the clock, not from a stale past.
    if (!_anchored || _queuedUntil + _offset < contextNow) {
        _queuedUntil = now;
        _offset = contextNow + 0.02 - now;
        _anchored = true;
    }
    const double until = now + kLeadSeconds;
    if (until <= _queuedUntil) return;
    const int rate = engine::AudioClip::kSampleRate;
    const auto count = static_cast<std::size_t>(std::ceil((until - _queuedUntil) * rate));
    _buffer.resize(count);
    mixer.Render(_queuedUntil, std::span<float>(_buffer), rate);
    tf_audio_play(_buffer.data(), static_cast<int>(count), rate, _queuedUntil + _offset);
    _queuedUntil += static_cast<double>(count) / rate;
}

void WebAudio::Suspend(bool hidden) {
    tf_audio_suspend(hidden ? 1 : 0);
    _anchored = false;
}

}  // namespace tf::web
