#include "app/desktop/audio_output.h"

#include <algorithm>
#include <cmath>

#include <dlfcn.h>

#include "platform/audio/source.h"

namespace tf::desktop {

namespace {
// Looking for a device that is not there, ALSA writes lines of its own to standard error; the game says once
// that it plays silent. The library is the one SDL already brought in: nothing new is loaded for this.
void IgnoreAlsa(const char*, int, const char*, int, const char*, ...) {}
void SilenceAlsa() {
    void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!alsa) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (auto set = reinterpret_cast<int (*)(Handler)>(::dlsym(alsa, "snd_lib_error_set_handler"))) set(&IgnoreAlsa);
    ::dlclose(alsa);  // the library stays: SDL holds it
}
}  // namespace

AudioOutput::AudioOutput() {
    SilenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        _problem = SDL_GetError();
        return;
    }
    _subsystem = true;
    SDL_AudioSpec want{}, have{};
    want.freq = engine::AudioClip::kSampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = nullptr;  // queued from the game's thread
    _device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (_device == 0) {
        _problem = SDL_GetError();
        return;
    }
    _rate = have.freq;
    SDL_PauseAudioDevice(_device, 0);
}

AudioOutput::~AudioOutput() {
    if (_device) SDL_CloseAudioDevice(_device);
    if (_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Pump(const engine::AudioMixer& mixer) {
    if (!_device) return;
    const double now = mixer.Now();
    const double queued = static_cast<double>(SDL_GetQueuedAudioSize(_device)) / sizeof(float) / _rate;
    // Starting, or the queue ran dry (a long frame): go on from the clock, not from a stale past.
    if (!_started || queued <= 0.0 || _queuedUntil < now) {
        _queuedUntil = std::max(_queuedUntil, now);
        _started = true;
    }
    const double until = now + kLeadSeconds;
    if (until <= _queuedUntil) return;
    const auto count = static_cast<std::size_t>(std::ceil((until - _queuedUntil) * _rate));
    _buffer.resize(count);
    mixer.Render(_queuedUntil, _buffer, _rate);
    SDL_QueueAudio(_device, _buffer.data(), static_cast<Uint32>(_buffer.size() * sizeof(float)));
    // Moves on by the samples rendered, not to `until`, so rounding leaves no gap or overlap:
    // 0.0101 s at 44100 Hz is 445.41, queued as 446.
    _queuedUntil += static_cast<double>(count) / _rate;
}

}  // namespace tf::desktop
