// Throughput of a batch: matches per second of the Arena, 10 s of game time each, played by one thread, by
// half the machine's cores and by all of them. Every match has its own engine, so N threads should play
// close to N times as many: `efficiency` is a run's rate over as many times the one-thread rate (the goal
// at all cores: at least 0.9). Other work on the cores lowers it without changing what a match costs, so
// `cost_efficiency`, the one-thread CPU time of a match over this run's, tells our own losses (locks, the
// allocator, shared caches) apart from a busy machine. The one-thread case runs first (the default order).
// `BM_MachineReference` gives the same counters for pure arithmetic on as many threads, sharing nothing and
// touching no memory: what the machine itself allows (cores that are hardware threads of one another, or
// shared with other guests, lower both counters for it too).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include <benchmark/benchmark.h>

#include "app/batch/batch.h"

namespace {

using namespace tf;
namespace fs = std::filesystem;

constexpr int kMatchesPerThread = 4;
double gOneThreadRate = 0.0;  // matches per second with one thread, once measured
double gOneThreadCpu = 0.0;   // and the CPU seconds a match cost it

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Matches per second by wall time (the threads' CPU time is not the point); the one-thread rate is kept
// for the efficiency of the runs after it.
void BM_Batch(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    app::BatchOptions b;
    b.sim.seconds = 10.0;
    b.sim.scene = "Arena";
    b.sim.date = "2026-01-05";
    b.sim.assets = (fs::path(TF_BENCH_DIR).parent_path() / "assets").string();
    b.matches = threads * kMatchesPerThread;
    b.jobs = threads;
    std::int64_t played = 0;
    double wall = 0.0, cpu = 0.0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double cpuStarted = ProcessCpuSeconds();
        const app::BatchResult r = app::RunBatch(b);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpu += ProcessCpuSeconds() - cpuStarted;
        benchmark::DoNotOptimize(r.medianLength);
        played += static_cast<std::int64_t>(r.matches.size());
        b.sim.seed += static_cast<std::uint64_t>(b.matches);
    }
    const double rate = wall > 0.0 ? static_cast<double>(played) / wall : 0.0;
    const double cpuPerMatch = played ? cpu / static_cast<double>(played) : 0.0;
    if (threads == 1) {
        gOneThreadRate = rate;
        gOneThreadCpu = cpuPerMatch;
    }
    state.SetItemsProcessed(played);
    state.counters["matches_per_s"] = rate;
    // What a match costs the cores, all threads together: about the same with many threads as with one
    // unless they slow each other (locks, the allocator, shared caches); higher wall time at the same cost
    // means cores taken by other work.
    state.counters["cpu_ms_per_match"] = 1000.0 * cpuPerMatch;
    if (threads > 1 && gOneThreadRate > 0.0) {
        state.counters["efficiency"] = rate / (threads * gOneThreadRate);
        // The efficiency the threads would reach with the cores to themselves: one thread's cost of a
        // match over this run's.
        if (cpuPerMatch > 0.0) state.counters["cost_efficiency"] = gOneThreadCpu / cpuPerMatch;
    }
}

}  // namespace

// One thread, half the cores and all of them, as many as this machine has (without duplicates on a
// machine of one or two cores).
void MachineThreads(benchmark::internal::Benchmark* b) {
    const int all = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    b->ArgName("threads");
    int last = 0;
    for (const int n : {1, std::max(1, all / 2), all})
        if (n != last) b->Arg(last = n);
}

BENCHMARK(BM_Batch)->Apply(MachineThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

double gReferenceRate = 0.0, gReferenceCpu = 0.0;

// About 40 ms of arithmetic on one core: eight independent chains keep its units busy, nothing in memory.
std::uint64_t ReferenceWork(std::uint64_t seed) {
    std::uint64_t a[8];
    for (int j = 0; j < 8; ++j) a[j] = seed + static_cast<std::uint64_t>(j);
    for (int k = 0; k < 10'000'000; ++k)
        for (std::uint64_t& v : a) v = v * 6364136223846793005ull + 1442695040888963407ull;
    std::uint64_t x = 0;
    for (const std::uint64_t v : a) x ^= v;
    return x;
}

void BM_MachineReference(benchmark::State& state) {
    const int threads = static_cast<int>(state.range(0));
    std::int64_t done = 0;
    double wall = 0.0, cpu = 0.0;
    std::uint64_t sink = 0;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const double cpuStarted = ProcessCpuSeconds();
        std::vector<std::uint64_t> out(static_cast<std::size_t>(threads));
        {
            std::vector<std::jthread> pool;
            for (int t = 0; t < threads; ++t)
                pool.emplace_back([&out, t] {
                    for (int k = 0; k < kMatchesPerThread; ++k)
                        out[static_cast<std::size_t>(t)] ^= ReferenceWork(static_cast<std::uint64_t>(t * 31 + k));
                });
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpu += ProcessCpuSeconds() - cpuStarted;
        for (const std::uint64_t v : out) sink ^= v;
        done += static_cast<std::int64_t>(threads) * kMatchesPerThread;
    }
    benchmark::DoNotOptimize(sink);
    const double rate = wall > 0.0 ? static_cast<double>(done) / wall : 0.0;
    const double cpuPerItem = done ? cpu / static_cast<double>(done) : 0.0;
    if (threads == 1) {
        gReferenceRate = rate;
        gReferenceCpu = cpuPerItem;
    }
    state.counters["cpu_ms_per_item"] = 1000.0 * cpuPerItem;
    if (threads > 1 && gReferenceRate > 0.0) {
        state.counters["efficiency"] = rate / (threads * gReferenceRate);
        if (cpuPerItem > 0.0) state.counters["cost_efficiency"] = gReferenceCpu / cpuPerItem;
    }
}
BENCHMARK(BM_MachineReference)->Apply(MachineThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

int main(int argc, char** argv) {
    // As the program does, so that the batches measured keep their memory as the runner's do.
    tf::app::KeepFreedMemoryForBatches();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
