#pragma once
#include <SDL.h>

#include <string>
#include <vector>

namespace tf::engine {
class AudioMixer;
}

namespace tf::desktop {

// Plays the engine's mix through an SDL audio device. The mix is rendered on the game's thread, ahead
// of the clock by a short lead, and queued, so the audio thread never reads game state. Without a
// device the game runs silent.
class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    bool HasDevice() const { return _device != 0; }
    // Why there is no device (empty when there is one).
    const std::string& Problem() const { return _problem; }
    // Queues the mix from where the last call stopped up to the mixer's clock plus the lead.
    void Pump(const engine::AudioMixer& mixer);

    static constexpr double kLeadSeconds = 0.08;

private:
    SDL_AudioDeviceID _device = 0;
    int _rate = 44100;
    bool _subsystem = false;
    bool _started = false;
    double _queuedUntil = 0.0;  // mixer clock seconds
    std::vector<float> _buffer;
    std::string _problem;
};

}  // namespace tf::desktop
