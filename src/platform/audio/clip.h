#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tf::engine {

// ---- Synthesis: note lists played by one simple instrument ----
enum class Waveform { Sine, Square, Triangle, Saw };

struct Envelope {
    double attack = 0.01, decay = 0.05;  // seconds
    double sustain = 0.7;                // level, 0..1
    double release = 0.08;               // seconds, after the note's length
};

struct Instrument {
    Waveform wave = Waveform::Sine;
    Envelope envelope;
    double gain = 0.3;
};

// A note of a tune: MIDI key (69 = A4 at 440 Hz), start and length in beats.
struct Note {
    int key = 69;
    double beat = 0.0;
    double beats = 1.0;
};

struct Voice {
    Instrument instrument;
    std::vector<Note> notes;
};

inline constexpr int kDefaultSampleRate = 44100;

// Renders the voices at `bpm` into `lengthSeconds` of samples (0: up to the end of the last release).
// Notes sounding past the length are cut there, so a loop's tail never spills over its start.
std::vector<float> Synthesize(const std::vector<Voice>& voices, double bpm, double lengthSeconds = 0.0,
                              int sampleRate = kDefaultSampleRate);

// The same tune, sampled where it is read instead of rendered whole: each sample is the one Synthesize
// gives, bit for bit. Holds its notes in sample units and, for every stretch between two note
// boundaries, which notes sound there. Immutable, so engines on other threads may share it.
class Score {
public:
    Score(const std::vector<Voice>& voices, double bpm, double lengthSeconds = 0.0,
          int sampleRate = kDefaultSampleRate);
    std::size_t SampleCount() const { return _count; }
    int SampleRate() const { return _sampleRate; }
    // 0 at or past the end.
    float Sample(std::size_t i) const;

private:
    struct Sounding {
        std::size_t first;  // its first sample
        double frequency, held, gain;
        Envelope envelope;
        Waveform wave;
    };
    std::vector<Sounding> _notes;         // in the order Synthesize adds them up
    std::vector<std::size_t> _bounds;     // stretch k is [_bounds[k], _bounds[k + 1])
    std::vector<std::uint32_t> _starts;   // stretch k's notes are _playing[_starts[k] .. _starts[k + 1])
    std::vector<std::uint32_t> _playing;  // note indices, ascending within a stretch
    std::size_t _count = 0;
    int _sampleRate;
};

// Mono samples in -1..1: recorded ones, or a score sampled as the mixer reads it, so a clip costs
// nothing until it plays.
class AudioClip {
public:
    static constexpr int kSampleRate = kDefaultSampleRate;

    AudioClip(std::string name, std::vector<float> samples, int sampleRate = kSampleRate)
        : _name(std::move(name)), _samples(std::move(samples)), _sampleRate(sampleRate) {}
    AudioClip(std::string name, std::shared_ptr<const Score> score)
        : _name(std::move(name)), _score(std::move(score)), _sampleRate(_score->SampleRate()) {}
    const std::string& Name() const { return _name; }
    int SampleRate() const { return _sampleRate; }
    std::size_t SampleCount() const { return _score ? _score->SampleCount() : _samples.size(); }
    // 0 at or past the end.
    float Sample(std::size_t i) const {
        if (_score) return _score->Sample(i);
        return i < _samples.size() ? _samples[i] : 0.0f;
    }
    // Seconds at pitch 1.
    double Length() const { return static_cast<double>(SampleCount()) / _sampleRate; }

private:
    std::string _name;
    std::vector<float> _samples;
    std::shared_ptr<const Score> _score;
    int _sampleRate;
};

// The game's sounds as scores, made once per process on first use (constant data, shared by every match):
// "win", "lose", "set", "break", "pickup", "capture" (short jingles) and "background1", "background2"
// (loops of one minute). Nothing is synthesised until a mixer reads samples, and then only those.
class ClipLibrary {
public:
    static const ClipLibrary& Default();
    // Null for an unknown name.
    std::shared_ptr<const AudioClip> Find(std::string_view name) const;
    std::vector<std::string> Names() const;

private:
    ClipLibrary();
    std::vector<std::shared_ptr<const AudioClip>> _clips;  // in name order
};

}  // namespace tf::engine
