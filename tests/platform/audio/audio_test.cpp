#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/audio/source.h"
#include "platform/audio/types.h"
#include "platform/io/loader.h"
#include "support/test_engine.h"

namespace tf::engine {
namespace {

using test::TestEngine;
using ::testing::HasSubstr;

// A clip of `seconds` of a constant level, so that mixed samples are easy to predict.
std::shared_ptr<const AudioClip> Flat(double seconds, float level = 0.5f) {
    return std::make_shared<const AudioClip>(
        "flat", std::vector<float>(static_cast<std::size_t>(seconds * AudioClip::kSampleRate), level));
}

AudioSource* Source(std::shared_ptr<const AudioClip> clip) {
    auto* s = SceneObject::Create("audio")->AddComponent<AudioSource>();
    s->SetClip(std::move(clip));
    return s;
}

TEST(AudioSource, PausedSourceResumesFromWhereItPaused) {
    TestEngine e;
    auto* s = Source(Flat(2.0));
    s->Play();
    // Thirty frames are half a second, so 1.5 of the clip's 2 seconds are left; the 10 seconds
    // spent paused must not use them up.
    e.Frames(30);
    s->Pause();
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_NEAR(s->Time(), 0.5, 1e-9);
    e.Seconds(10);
    EXPECT_NEAR(s->Time(), 0.5, 1e-9);
    s->UnPause();
    EXPECT_TRUE(s->IsPlaying());
    e.Frames(89);  // 1.5 s remain
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_NEAR(s->Time(), 0.5 + 89 / 60.0, 1e-9);
    e.Frames(1);
    EXPECT_FALSE(s->IsPlaying());
    // A clip that runs out leaves the position at its end, while Stop below puts it back to 0.
    EXPECT_EQ(s->Time(), 2.0);

    s->UnPause();  // not paused: nothing happens
    EXPECT_FALSE(s->IsPlaying());
    s->Play();
    e.Frames(6);
    s->Stop();
    // Stop is not a pause: UnPause after it must not bring the source back.
    s->UnPause();
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(s->Time(), 0.0);
}

TEST(AudioSource, PitchTwoHalvesTheRemainingPlayTime) {
    TestEngine e;
    auto* s = Source(Flat(4.0));
    s->Play();
    e.Seconds(1);  // 3 s of the clip remain
    // The 3 seconds left take 1.5 seconds at double speed, which is 90 frames: the source is still
    // playing after 89 and ends on the next.
    s->SetPitch(2.0f);
    e.Frames(89);
    EXPECT_TRUE(s->IsPlaying());
    e.Frames(1);  // 1.5 s later
    EXPECT_FALSE(s->IsPlaying());

    s->SetPitch(0.0f);  // refused
    EXPECT_EQ(s->Pitch(), 2.0f);
    EXPECT_TRUE(e.Log().Contains("pitch 0 refused"));
}

TEST(AudioSource, LoopsPlaysOnAwakeAndStopsWhenDisabled) {
    TestEngine e;
    auto* looping = Source(Flat(0.5));
    looping->SetLoop(true);
    looping->Play();
    // Six full rounds of half a second take 3 seconds, and the remaining 0.25 is the position in
    // the seventh.
    e.Seconds(3.25);
    EXPECT_TRUE(looping->IsPlaying());
    EXPECT_NEAR(looping->Time(), 0.25, 1e-6);

    auto* o = SceneObject::Create("bg");
    // The object is inactive while it is set up, so the clip is in place when activation triggers
    // play on awake.
    o->SetActive(false);
    auto* bg = o->AddComponent<AudioSource>();
    bg->SetClip(ClipLibrary::Default().Find("background1"));
    EXPECT_FALSE(bg->IsPlaying());
    o->SetActive(true);  // play on awake is the default
    EXPECT_TRUE(bg->IsPlaying());
    bg->SetEnabled(false);
    EXPECT_FALSE(bg->IsPlaying());
}

TEST(AudioMixer, MixesSourcesOneShotsAndTheListenerVolume) {
    TestEngine e;
    auto& mixer = e->Get<AudioMixer>();
    auto* s = Source(Flat(1.0, 0.5f));
    s->SetVolume(0.5f);
    s->Play();
    std::vector<float> out(64);
    // No frame passes between the first renders, so a new level can come only from what the test
    // changed. Here it is the clip's 0.5 times the volume 0.5.
    mixer.Render(mixer.Now(), out);
    EXPECT_FLOAT_EQ(out[10], 0.25f);

    s->PlayOneShot(Flat(0.1, 0.4f));
    EXPECT_EQ(mixer.ActiveOneShots(), 1u);
    mixer.Render(mixer.Now(), out);
    EXPECT_FLOAT_EQ(out[10], 0.25f + 0.2f);  // the one-shot at the source's volume
    EXPECT_TRUE(s->IsPlaying());

    AudioListener::SetVolume(0.0f);
    mixer.Render(mixer.Now(), out);
    EXPECT_EQ(out[10], 0.0f);
    // Values above 1 are held at 1. This also undoes the mute, so the silence at the end comes
    // from the finished sounds and not from the listener.
    AudioListener::SetVolume(3.0f);
    EXPECT_EQ(AudioListener::Volume(), 1.0f);

    e.Frames(7);  // 0.117 s: the one-shot is over, a second after the clip the source is too
    EXPECT_EQ(mixer.ActiveOneShots(), 0u);
    e.Seconds(1);
    mixer.Render(mixer.Now(), out);
    EXPECT_EQ(out[10], 0.0f);
}

// The limiter leaves quiet mixes alone and bends loud ones smoothly below full scale, symmetrically.
TEST(AudioMixer, TheLimiterPassesQuietSumsAndNeverReachesFullScale) {
    for (const float x : {0.0f, 0.25f, 0.5f, kLimiterKnee}) {
        EXPECT_EQ(SoftLimit(x), x);
        EXPECT_EQ(SoftLimit(-x), -x);
    }
    float previous = SoftLimit(kLimiterKnee);
    for (float x = kLimiterKnee + 0.01f; x < 20.0f; x += 0.01f) {
        const float y = SoftLimit(x);
        ASSERT_GE(y, previous) << "falling at " << x;  // louder in is never quieter out
        if (x < 1.5f) {
            ASSERT_GT(y, previous) << "flat at " << x << ", where loudness still tells";
        }
        ASSERT_LE(y, kLimiterCeiling) << "past the ceiling at " << x;
        ASSERT_EQ(SoftLimit(-x), -y);
        previous = y;
    }
    EXPECT_LT(kLimiterCeiling, 1.0f);
    // No kink at the knee: just above it the curve still rises about as fast as its input.
    EXPECT_NEAR((SoftLimit(kLimiterKnee + 1e-3f) - kLimiterKnee) / 1e-3f, 1.0f, 0.01f);
}

// The game's own worst case: the win jingle at full volume over the background loop, with the capture
// jingle of the last building (its pitch drawn high) and a plug's click, started at many places of the
// loop. The plain sum goes past full scale; the mix never does, and where the sum is quiet the mix is the
// sum.
TEST(AudioMixer, TheWinJingleOverTheBackgroundNeverClips) {
    TestEngine e;
    auto& mixer = e->Get<AudioMixer>();
    auto* background = Source(ClipLibrary::Default().Find("background1"));
    background->SetLoop(true);
    background->SetVolume(0.4f);  // as the sound service plays it
    background->Play();
    auto* win = Source(ClipLibrary::Default().Find("win"));
    auto* capture = Source(ClipLibrary::Default().Find("capture"));
    capture->SetPitch(1.2f);
    auto* set = Source(ClipLibrary::Default().Find("set"));
    set->SetVolume(0.8f);
    const std::vector<AudioSource*> all{background, win, capture, set};
    const auto length = static_cast<std::size_t>(win->Clip()->Length() * AudioClip::kSampleRate);
    std::vector<float> out(length);
    float loudestSum = 0.0f, loudestMix = 0.0f;
    for (int start = 0; start < 30; ++start) {
        e.Seconds(2.0);  // a new place in the one-minute loop
        win->Play();
        capture->Play();
        set->Play();
        const double t0 = mixer.Now();
        mixer.Render(t0, out);
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double t = t0 + static_cast<double>(i) / AudioClip::kSampleRate;
            float sum = 0.0f;
            for (const AudioSource* source : all) sum += source->SampleAt(t) * source->Volume();
            loudestSum = std::max(loudestSum, std::abs(sum));
            loudestMix = std::max(loudestMix, std::abs(out[i]));
            ASSERT_LT(std::abs(out[i]), 1.0f) << "clipped " << i << " samples into the jingle, start " << start;
            if (std::abs(sum) <= kLimiterKnee) {
                ASSERT_EQ(out[i], sum);
            }
        }
    }
    EXPECT_GT(loudestSum, 1.0f) << "the case does not reach full scale, so it tests nothing";
    EXPECT_GT(loudestMix, kLimiterKnee);
    RecordProperty("loudest_sum", std::to_string(loudestSum));
    RecordProperty("loudest_mix", std::to_string(loudestMix));
}

TEST(ClipLibrary, HoldsTheGameSoundsSynthesised) {
    const ClipLibrary& lib = ClipLibrary::Default();
    EXPECT_THAT(lib.Names(), ::testing::ElementsAre("background1", "background2", "break", "capture", "lose", "pickup",
                                                    "set", "win"));
    for (const auto& name : lib.Names()) {
        auto clip = lib.Find(name);
        ASSERT_TRUE(clip) << name;
        const bool loop = name.rfind("background", 0) == 0;
        if (loop)
            EXPECT_NEAR(clip->Length(), 60.0, 1e-3) << name;
        else
            EXPECT_THAT(clip->Length(), ::testing::AllOf(::testing::Gt(0.1), ::testing::Lt(5.0))) << name;
        double energy = 0.0;
        for (std::size_t i = 0; i < clip->SampleCount(); ++i) {
            const float v = clip->Sample(i);
            ASSERT_LE(std::abs(v), 1.0f) << name;
            // The mean of the squared samples tells a sounding clip from a silent one; the limit
            // of 1e-4 matches an effective level of 0.01.
            energy += static_cast<double>(v) * v;
        }
        EXPECT_GT(energy / static_cast<double>(clip->SampleCount()), 1e-4) << name << " is silent";
        EXPECT_EQ(clip->Sample(clip->SampleCount()), 0.0f) << name;
    }
    EXPECT_EQ(lib.Find("fanfare"), nullptr);
}

TEST(Synthesize, NotesFollowTheirEnvelopesAndTheLengthCutsTails) {
    const Instrument flat{Waveform::Square, {0.0001, 0.0001, 1.0, 0.1}, 0.5};
    // At 60 beats a minute one beat is one second, so the note takes 1 second and its release of
    // 0.1 follows, 1.1 in all.
    const auto one = Synthesize({Voice{flat, {Note{69, 0.0, 1.0}}}}, 60.0);
    EXPECT_EQ(one.size(), static_cast<std::size_t>(std::ceil(1.1 * AudioClip::kSampleRate)));  // beat + release
    // A square wave swings between plus and minus the level, so the sign is dropped.
    EXPECT_FLOAT_EQ(std::abs(one[AudioClip::kSampleRate / 2]), 0.5f);   // sustained
    EXPECT_LT(std::abs(one[one.size() - 2]), 0.01f);                   // released
    const auto cut = Synthesize({Voice{flat, {Note{69, 0.0, 1.0}}}}, 60.0, 0.5);
    EXPECT_EQ(cut.size(), static_cast<std::size_t>(AudioClip::kSampleRate / 2));
}

// A score read sample by sample gives what rendering it whole gives, bit for bit: overlapping voices,
// notes that start together, a note cut by the length, one of no length and one past the end.
TEST(Score, SamplesAreThoseOfTheWholeRendering) {
    const Instrument bell{Waveform::Sine, {0.005, 0.1, 0.5, 0.25}, 0.35};
    const Instrument chip{Waveform::Square, {0.005, 0.05, 0.6, 0.05}, 0.6};
    const Instrument buzz{Waveform::Saw, {0.002, 0.08, 0.3, 0.06}, 0.7};  // loud: the mix clips
    const Instrument soft{Waveform::Triangle, {0.02, 0.1, 0.6, 0.2}, 0.3};
    // At 140 beats a minute the bell's last note ends at beat 3, about 1.29 seconds, so the 1.3
    // case cuts its release. The soft note lasts to beat 4.75, about 2.04 seconds, and is cut by
    // the 2.0 case; the buzz note at beat 9 starts near 3.86, past both ends.
    const std::vector<Voice> voices = {
        Voice{bell, {Note{72, 0.0, 0.5}, Note{76, 0.25, 0.5}, Note{79, 0.5, 0.0}, Note{84, 1.0, 2.0}}},
        Voice{chip, {Note{60, 0.0, 0.25}, Note{64, 0.5, 1.5}}},
        Voice{buzz, {Note{45, 0.5, 1.0}, Note{40, 9.0, 1.0}}},
        Voice{soft, {Note{67, 1.75, 3.0}}},
    };
    struct Case {
        double length;
        int rate;
    };
    for (const Case c : {Case{0.0, AudioClip::kSampleRate}, Case{1.3, AudioClip::kSampleRate}, Case{2.0, 8000}}) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << ", rate " << c.rate);
        const std::vector<float> whole = Synthesize(voices, 140.0, c.length, c.rate);
        const Score score(voices, 140.0, c.length, c.rate);
        ASSERT_EQ(score.SampleCount(), whole.size());
        std::size_t differing = 0;
        // The comparison has no tolerance, and differences are counted so that a mismatch gives
        // one failure instead of one for each sample.
        for (std::size_t i = 0; i < whole.size(); ++i) differing += score.Sample(i) != whole[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(score.Sample(whole.size()), 0.0f);
    }
}

TEST(AudioSource, ClipsByNameInSceneData) {
    TestEngine e;
    RegisterAudioTypes();
    e.LoadScene([] {});
    io::LoadSceneText(R"({"objects": [{"id": "s", "components": [
        {"type": "AudioSource", "_clip": "win", "_playOnAwake": false, "_volume": 0.5, "_pitch": 1.5}]}]})",
                      "sound.json", "assets");
    auto* s = FindObjectOfType<AudioSource>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Clip()->Name(), "win");
    // Play on awake is on by default and the scene turns it off, so loading must not start the
    // source.
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(s->Pitch(), 1.5f);
    try {
        io::LoadSceneText(R"({"objects": [{"id": "s", "components": [{"type": "AudioSource", "_clip": "fanfare"}]}]})",
                          "bad.json", "assets");
        ADD_FAILURE() << "an unknown clip loaded";
    } catch (const io::LoadError& ex) {
        // The list of clips is matched only up to its second name.
        EXPECT_THAT(ex.what(), HasSubstr("unknown clip \"fanfare\", expected one of background1, background2"));
    }
}

}  // namespace
}  // namespace tf::engine
