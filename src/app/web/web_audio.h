#pragma once
#include <vector>

namespace tf::engine {
class AudioMixer;
}

namespace tf::web {

// Plays the engine's mix through Web Audio, once the page's first touch, click or key has let the audio
// context start (browsers refuse sound before one). As on the desktop, the mix is rendered on the game's
// thread a short lead ahead of the clock and queued: each piece is scheduled at its own time on the
// context's clock, so frames of uneven length leave no gaps.
class WebAudio {
public:
    // Queues the mix from where the last call stopped up to the mixer's clock plus the lead.
    void Pump(const engine::AudioMixer& mixer);
    // The page was hidden: the context stops with the game, and the queue starts afresh on return.
    void Suspend(bool hidden);

    static constexpr double kLeadSeconds = 0.1;

private:
    bool _anchored = false;
    double _offset = 0.0;       // context time minus mixer time
    double _queuedUntil = 0.0;  // mixer clock seconds
    std::vector<float> _buffer;
};

}  // namespace tf::web
