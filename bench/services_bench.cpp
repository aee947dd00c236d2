/*
 * Measures reading and writing preferences through the static Prefs calls. Each benchmark builds
 * its own engine with a null log sink and opens a Scope on it before the first Prefs call, all
 * outside the timed loop. The two integer-write benchmarks run the same loop and differ in whether
 * ConfigureServices gives the engine a data folder.
 */
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>

#include "platform/services/services.h"

namespace {

using namespace tf::engine;

// A store with a realistic number of keys, through the facade the game calls.
void BM_PrefsGetInt(benchmark::State& state) {
    EngineOptions o;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    Engine e(o);
    Engine::Scope scope(e);
    for (int i = 0; i < 20; ++i) Prefs::SetInt("key" + std::to_string(i), i);
    Prefs::SetInt("LevelKey", 7);
    std::int64_t sum = 0;
    for (auto _ : state) {
        // The running sum goes to DoNotOptimize, so the compiler cannot drop the reads.
        sum += Prefs::GetInt("LevelKey", 1);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PrefsGetInt);

void BM_PrefsGetString(benchmark::State& state) {
    EngineOptions o;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    Engine e(o);
    Engine::Scope scope(e);
    Prefs::SetString("FirstPlayDate", "07/05/2024");
    for (auto _ : state) benchmark::DoNotOptimize(Prefs::GetString("FirstPlayDate", ""));
}
BENCHMARK(BM_PrefsGetString);

// A durable write: one committed transaction with the log synced to disk.
void BM_PrefsSetIntDurable(benchmark::State& state) {
    std::string dir = (std::filesystem::temp_directory_path() / "tf-bench-XXXXXX").string();
    // mkdtemp overwrites the XXXXXX in place, so dir then names the new folder.
    if (!mkdtemp(dir.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    {
        EngineOptions o;
        o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
        Engine e(o);
        Engine::Scope scope(e);
        ConfigureServices(e, {.dataDir = std::filesystem::path(dir)});
        std::int32_t i = 0;
        // Each pass stores a new number, so no write repeats the previous value.
        for (auto _ : state) Prefs::SetInt("StartsCount", ++i);
    }
    // The inner block has ended, so the engine is destroyed before its folder is deleted.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PrefsSetIntDurable)->Unit(benchmark::kMicrosecond);

void BM_PrefsSetIntMemory(benchmark::State& state) {
    EngineOptions o;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    Engine e(o);
    Engine::Scope scope(e);
    std::int32_t i = 0;
    for (auto _ : state) Prefs::SetInt("StartsCount", ++i);
}
BENCHMARK(BM_PrefsSetIntMemory);

}  // namespace

BENCHMARK_MAIN();
