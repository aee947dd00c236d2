/*
 * Turns note lists into samples and holds the built-in tunes. Synthesize renders a whole buffer,
 * while Score prepares an index of which notes sound when and works out single samples on request.
 * Both rely on the same frequency, envelope and oscillator helpers and add notes in the same
 * order, so a change to the arithmetic of one must be made in the other. ClipLibrary writes its
 * tunes with Line and Loop and wraps each score in a clip.
 */
#include "platform/audio/clip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tf::engine {

namespace {

// Twelve keys double the frequency: key 81 gives 440 * 2 = 880 Hz and key 57 gives 220 Hz.
double Frequency(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

double Oscillator(Waveform w, double phase) {  // phase in cycles
    // Keeps the fraction of the cycle, so phase 2.25 reads the wave at 0.25.
    const double p = phase - std::floor(phase);
    switch (w) {
        case Waveform::Sine: return std::sin(2.0 * std::numbers::pi * p);
        case Waveform::Square: return p < 0.5 ? 1.0 : -1.0;
        // Rises from -1 at p = 0 to 1 at p = 0.5 and falls back to -1, so the two halves meet
        // without a jump.
        case Waveform::Triangle: return p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
        case Waveform::Saw: return 2.0 * p - 1.0;
    }
    return 0.0;
}

// Level of a note `t` seconds after its start, held for `held` seconds before the release.
double EnvelopeAt(const Envelope& e, double t, double held) {
    // The strict comparisons also guard the divisions: with an attack or decay of 0 its branch is
    // never taken. With attack 0.005, decay 0.1 and sustain 0.5, the level at u = 0.055 is 1 - 0.5
    // * 0.5 = 0.75.
    auto level = [&](double u) {
        if (u < e.attack) return u / e.attack;
        if (u < e.attack + e.decay) return 1.0 - (1.0 - e.sustain) * (u - e.attack) / e.decay;
        return e.sustain;
    };
    if (t < held) return level(t);
    const double r = t - held;
    // The fade starts from the level reached when the hold ended, not from the sustain level, so a
    // note released during its attack does not jump. The first test also keeps a release of 0 from
    // dividing by zero.
    return r >= e.release ? 0.0 : level(held) * (1.0 - r / e.release);
}

}  // namespace

std::vector<float> Synthesize(const std::vector<Voice>& voices, double bpm, double lengthSeconds, int sampleRate) {
    const double beat = 60.0 / bpm;
    double end = lengthSeconds;
    // Without a given length the latest release decides the end, which need not belong to the last
    // note listed. With no notes either, the end stays 0 and the result is empty.
    if (end <= 0.0)
        for (const Voice& v : voices)
            for (const Note& n : v.notes)
                end = std::max(end, (n.beat + n.beats) * beat + v.instrument.envelope.release);
    const auto count = static_cast<std::size_t>(std::ceil(end * sampleRate));
    std::vector<float> out(count, 0.0f);
    // Notes are summed unclamped in double and limited once at the end. Clamping after each note
    // would make the result depend on peaks that later notes cancel.
    std::vector<double> mix(count, 0.0);
    for (const Voice& v : voices)
        for (const Note& n : v.notes) {
            const double start = n.beat * beat, held = n.beats * beat;
            const double f = Frequency(n.key);
            const auto first = static_cast<std::size_t>(std::llround(start * sampleRate));
            // Limiting the end to count keeps the writes inside the buffer; a note that starts
            // beyond it gets no pass through the loop.
            const auto last = std::min(count, static_cast<std::size_t>(
                                                  std::ceil((start + held + v.instrument.envelope.release) * sampleRate)));
            for (std::size_t i = first; i < last; ++i) {
                // Time runs from the rounded first sample, so a note begins at exactly t = 0 even
                // when its start falls between two samples.
                const double t = static_cast<double>(i - first) / sampleRate;
                mix[i] += v.instrument.gain * EnvelopeAt(v.instrument.envelope, t, held) * Oscillator(v.instrument.wave, f * t);
            }
        }
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(std::clamp(mix[i], -1.0, 1.0));
    return out;
}

Score::Score(const std::vector<Voice>& voices, double bpm, double lengthSeconds, int sampleRate)
    : _sampleRate(sampleRate) {
    // The same arithmetic as Synthesize, note for note.
    const double beat = 60.0 / bpm;
    double end = lengthSeconds;
    if (end <= 0.0)
        for (const Voice& v : voices)
            for (const Note& n : v.notes)
                end = std::max(end, (n.beat + n.beats) * beat + v.instrument.envelope.release);
    _count = static_cast<std::size_t>(std::ceil(end * sampleRate));
    // End samples, parallel to _notes; they are needed only while the stretches are built.
    std::vector<std::size_t> lasts;
    for (const Voice& v : voices)
        for (const Note& n : v.notes) {
            const double start = n.beat * beat, held = n.beats * beat;
            const auto first = static_cast<std::size_t>(std::llround(start * sampleRate));
            const auto last = std::min(_count, static_cast<std::size_t>(std::ceil(
                                                   (start + held + v.instrument.envelope.release) * sampleRate)));
            // Notes without a sample inside the length are left out, which also keeps every bound
            // at or below _count.
            if (first >= last) continue;
            _notes.push_back({first, Frequency(n.key), held, v.instrument.gain, v.instrument.envelope, v.instrument.wave});
            lasts.push_back(last);
        }
    // With 0 and _count as bounds the stretches cover silence too. When _count is 0 the two merge
    // into one bound and there are no stretches.
    _bounds = {0, _count};
    for (std::size_t k = 0; k < _notes.size(); ++k) {
        _bounds.push_back(_notes[k].first);
        _bounds.push_back(lasts[k]);
    }
    std::sort(_bounds.begin(), _bounds.end());
    // Removing duplicates leaves no empty stretch. Notes at [0, 100) and [50, 150) in 200 samples
    // give bounds 0, 50, 100, 150, 200, and the stretches play {0}, {0, 1}, {1} and {}.
    _bounds.erase(std::unique(_bounds.begin(), _bounds.end()), _bounds.end());
    const std::size_t stretches = _bounds.size() - 1;
    std::vector<std::vector<std::uint32_t>> playing(stretches);
    // Going through the notes by index keeps each stretch's list ascending. Floating-point sums
    // depend on order, so Sample matches Synthesize only while this holds.
    for (std::size_t k = 0; k < _notes.size(); ++k) {
        auto at = std::lower_bound(_bounds.begin(), _bounds.end(), _notes[k].first);
        for (auto s = static_cast<std::size_t>(at - _bounds.begin()); s < stretches && _bounds[s] < lasts[k]; ++s)
            playing[s].push_back(static_cast<std::uint32_t>(k));
    }
    // Packs the lists end to end. The example above gives _playing 0, 0, 1, 1 and _starts 0, 1, 3,
    // 4, 4; the extra last entry closes the final stretch.
    _starts.push_back(0);
    for (const auto& p : playing) {
        _playing.insert(_playing.end(), p.begin(), p.end());
        _starts.push_back(static_cast<std::uint32_t>(_playing.size()));
    }
}

float Score::Sample(std::size_t i) const {
    if (i >= _count) return 0.0f;
    // Finds the first bound above i and steps back one: with bounds 0, 50, 100, sample 50 lies in
    // stretch 1. The check on _count ensures that such a bound exists, and the bound at 0 keeps
    // the subtraction from wrapping.
    const auto s = static_cast<std::size_t>(std::upper_bound(_bounds.begin(), _bounds.end(), i) - _bounds.begin()) - 1;
    double mix = 0.0;
    for (std::uint32_t k = _starts[s]; k < _starts[s + 1]; ++k) {
        const Sounding& n = _notes[_playing[k]];
        const double t = static_cast<double>(i - n.first) / _sampleRate;
        mix += n.gain * EnvelopeAt(n.envelope, t, n.held) * Oscillator(n.wave, n.frequency * t);
    }
    return static_cast<float>(std::clamp(mix, -1.0, 1.0));
}

namespace {

// Lays the keys end to end, each lasting `beats`: four keys of 0.5 start at beats 0, 0.5, 1 and
// 1.5.
Voice Line(Instrument inst, std::initializer_list<int> keys, double beats, double startBeat = 0.0) {
    Voice v{inst, {}};
    double b = startBeat;
    for (int k : keys) {
        v.notes.push_back(Note{k, b, beats});
        b += beats;
    }
    return v;
}

// A loop over a chord progression: a bass on each bar's root, an arpeggio of the chord in eighths and a
// melody note per beat picked from the chord by a fixed pattern.
std::shared_ptr<const Score> Loop(const std::vector<std::array<int, 3>>& chords, int bars, double bpm, Instrument bass,
                        Instrument arp, Instrument lead, const std::array<int, 8>& pattern) {
    Voice b{bass, {}}, a{arp, {}}, l{lead, {}};
    for (int bar = 0; bar < bars; ++bar) {
        // The progression repeats when there are more bars than chords; it must hold at least one
        // chord.
        const auto& c = chords[static_cast<std::size_t>(bar) % chords.size()];
        const double at = bar * 4.0;
        b.notes.push_back(Note{c[0] - 24, at, 2.0});
        b.notes.push_back(Note{c[0] - 24, at + 2.0, 2.0});
        // The arpeggio restarts on the root in every bar, giving chord notes 0 1 2 0 1 2 0 1.
        for (int i = 0; i < 8; ++i) a.notes.push_back(Note{c[static_cast<std::size_t>(i % 3)], at + i * 0.5, 0.5});
        for (int i = 0; i < 4; ++i) {
            // The pattern spans two bars of four beats. A negative step is a rest, and steps from
            // 3 up climb by octaves: step 3 is the root plus 12 keys.
            const int step = pattern[static_cast<std::size_t>((bar * 4 + i) % 8)];
            if (step >= 0) l.notes.push_back(Note{c[static_cast<std::size_t>(step % 3)] + 12 * (step / 3), at + i, 1.0});
        }
    }
    // The explicit length ends the loop on a bar line; with 0 the last release would lengthen it
    // and the repeat would come late.
    return std::make_shared<const Score>(std::vector<Voice>{b, a, l}, bpm, bars * 4.0 * 60.0 / bpm);
}

}  // namespace

ClipLibrary::ClipLibrary() {
    // The envelope values are attack, decay, sustain and release, followed by the gain. Voices add
    // up before the clamp, so gains share the range: one bell note over one soft note peaks at no
    // more than 0.65.
    const Instrument bell{Waveform::Sine, {0.005, 0.1, 0.5, 0.25}, 0.35};
    const Instrument chip{Waveform::Square, {0.005, 0.05, 0.6, 0.05}, 0.18};
    const Instrument soft{Waveform::Triangle, {0.02, 0.1, 0.6, 0.2}, 0.3};
    const Instrument buzz{Waveform::Saw, {0.002, 0.08, 0.3, 0.06}, 0.25};
    auto add = [this](std::string name, std::shared_ptr<const Score> score) {
        _clips.push_back(std::make_shared<const AudioClip>(std::move(name), std::move(score)));
    };
    auto tune = [](std::vector<Voice> voices, double bpm) { return std::make_shared<const Score>(voices, bpm); };
    add("win", tune({Line(bell, {72, 76, 79, 84}, 0.5), Line(soft, {60, 64, 67, 72}, 0.5),
                     Voice{bell, {Note{88, 2.0, 2.0}}}},
                    180));
    add("lose", tune({Line(soft, {67, 66, 65, 64}, 1.0), Voice{soft, {Note{52, 4.0, 2.0}}}}, 150));
    add("set", tune({Line(chip, {88, 93}, 0.25)}, 240));
    add("break", tune({Line(buzz, {57, 52, 45}, 0.25)}, 300));
    add("pickup", tune({Line(chip, {79, 86}, 0.25)}, 300));
    add("capture", tune({Line(bell, {72, 79, 84, 88}, 0.25)}, 240));
    // One minute each: 30 bars at 120 beats per minute, 25 bars at 100.
    add("background1", Loop({{60, 64, 67}, {67, 71, 74}, {69, 72, 76}, {65, 69, 72}}, 30, 120.0,
                            Instrument{Waveform::Triangle, {0.01, 0.1, 0.8, 0.05}, 0.25},
                            Instrument{Waveform::Square, {0.005, 0.05, 0.4, 0.03}, 0.06}, bell,
                            {0, 1, 2, 1, 3, -1, 2, 1}));
    add("background2", Loop({{57, 60, 64}, {65, 69, 72}, {60, 64, 67}, {67, 71, 74}}, 25, 100.0,
                            Instrument{Waveform::Sine, {0.01, 0.1, 0.9, 0.05}, 0.35},
                            Instrument{Waveform::Triangle, {0.005, 0.05, 0.5, 0.03}, 0.1}, soft,
                            {2, -1, 1, 0, 3, 2, -1, 1}));
    // Find scans every clip and does not need this order; Names returns it.
    std::sort(_clips.begin(), _clips.end(), [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
}

const ClipLibrary& ClipLibrary::Default() {
    static const ClipLibrary library;  // constant once made; construction is thread-safe
    return library;
}

std::shared_ptr<const AudioClip> ClipLibrary::Find(std::string_view name) const {
    for (const auto& c : _clips)
        if (c->Name() == name) return c;
    return nullptr;
}

std::vector<std::string> ClipLibrary::Names() const {
    std::vector<std::string> out;
    for (const auto& c : _clips) out.push_back(c->Name());
    return out;
}

}  // namespace tf::engine
