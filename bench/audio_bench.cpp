// What playing the synthesised clips costs now that they are sampled as the mixer reads them: blocks of
// 1024 samples of a background loop (and of a loop with a jingle on top) through the mixer.
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include "platform/audio/source.h"
#include "platform/core/core.h"

namespace {

using namespace tf::engine;

EngineOptions Quiet() {
    EngineOptions o;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    return o;
}

void BM_MixBlock(benchmark::State& state) {
    Engine engine(Quiet());
    Engine::Scope scope(engine);
    auto* source = SceneObject::Create("music")->AddComponent<AudioSource>();
    source->SetClip(ClipLibrary::Default().Find("background1"));
    source->SetLoop(true);
    source->Play();
    if (state.range(0) != 0) source->PlayOneShot(ClipLibrary::Default().Find("win"));
    AudioMixer& mixer = engine.Get<AudioMixer>();
    std::vector<float> block(1024);
    double at = 0.0;
    for (auto _ : state) {
        mixer.Render(at, block);
        benchmark::DoNotOptimize(block.data());
        at += static_cast<double>(block.size()) / AudioClip::kSampleRate;
        if (at > 2.0) at = 0.0;  // stay within the jingle's life
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block.size()));
    // Share of one core that mixing in real time takes: seconds spent per second of sound.
    state.counters["core_share"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(block.size()) / AudioClip::kSampleRate,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixBlock)->Arg(0)->Arg(1)->ArgName("jingle")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
