#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tf::engine {

// Mono PCM samples in -1..1.
class AudioClip {
public:
    static constexpr int kSampleRate = 44100;

    AudioClip(std::string name, std::vector<float> samples, int sampleRate = kSampleRate)
        : _name(std::move(name)), _samples(std::move(samples)), _sampleRate(sampleRate) {}
    const std::string& Name() const { return _name; }
    int SampleRate() const { return _sampleRate; }
    const std::vector<float>& Samples() const { return _samples; }
    // Seconds at pitch 1.
    double Length() const { return static_cast<double>(_samples.size()) / _sampleRate; }

private:
    std::string _name;
    std::vector<float> _samples;
    int _sampleRate;
};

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

// Renders the voices at `bpm` into `lengthSeconds` of samples (0: up to the end of the last release).
// Notes sounding past the length are cut there, so a loop's tail never spills over its start.
std::vector<float> Synthesize(const std::vector<Voice>& voices, double bpm, double lengthSeconds = 0.0,
                              int sampleRate = AudioClip::kSampleRate);

// The game's sounds, synthesised once per process on first use (constant data, shared by every match):
// "win", "lose", "set", "break", "pickup", "capture" (short jingles) and "background1", "background2"
// (loops of one minute).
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
