// A steady frame of the Sandbox allocates nothing. Every allocation of this test program passes through
// the counting operator new below; it counts only while a window of frames runs.
#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>

#include "app/run/sim.h"
#include "support/test_engine.h"

namespace {

std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// Where the allocations of a counted window come from: distinct call stacks with their counts.
constexpr int kKeptStacks = 32;
constexpr int kStackDepth = 24;
struct Site {
    std::array<void*, kStackDepth> frames{};
    int depth = 0;
    long count = 0;
};
std::array<Site, kKeptStacks> g_sites{};
int g_siteCount = 0;

void NoteSite() {
    Site here;
    here.depth = ::backtrace(here.frames.data(), kStackDepth);
    for (int i = 0; i < g_siteCount; ++i)
        if (g_sites[static_cast<std::size_t>(i)].depth == here.depth &&
            g_sites[static_cast<std::size_t>(i)].frames == here.frames) {
            ++g_sites[static_cast<std::size_t>(i)].count;
            return;
        }
    if (g_siteCount == kKeptStacks) return;
    here.count = 1;
    g_sites[static_cast<std::size_t>(g_siteCount++)] = here;
}

void* Allocate(std::size_t size, std::size_t align) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
        g_counting.store(false);  // what the bookkeeping itself might allocate is not the frame's
        NoteSite();
        g_counting.store(true);
    }
    if (size == 0) size = 1;
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                                : std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

// Out of line: inlined into a delete-expression, free() looks to GCC like a mismatched release.
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }

}  // namespace

// Every form, so that each allocation and its release pair up (sanitizers check that they do).
void* operator new(std::size_t n) { return Allocate(n, 0); }
void* operator new[](std::size_t n) { return Allocate(n, 0); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n, 0);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return Allocate(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n, static_cast<std::size_t>(a));
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t& t) noexcept { return operator new(n, a, t); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }

namespace tf::app {
namespace {

namespace fs = std::filesystem;

// Allocations while `frames` frames run.
long CountedFrames(SimRun& run, int frames) {
    void* warm[1];
    ::backtrace(warm, 1);  // loads what backtrace needs before counting starts
    g_allocations = 0;
    g_siteCount = 0;
    g_counting = true;
    for (int i = 0; i < frames; ++i) run.Frame();
    g_counting = false;
    return g_allocations.load();
}

void PrintSites() {
    for (int i = 0; i < g_siteCount; ++i) {
        const Site& site = g_sites[static_cast<std::size_t>(i)];
        std::fprintf(stderr, "%ld allocations from:\n", site.count);
        ::backtrace_symbols_fd(site.frames.data(), site.depth, STDERR_FILENO);
    }
}

// The stacks printed on failure say where a frame allocates.
TEST(SteadyFrame, TheSandboxAllocatesNothingInAFrame) {
    const fs::path data = fs::temp_directory_path() / ("tf_steady_" + std::to_string(::getpid()));
    fs::remove_all(data);
    SimOptions o;
    o.scene = "Sandbox";
    o.assets = test::SourceDir() + "/assets";
    o.input = test::SourceDir() + "/assets/inputs/sandbox.json";
    o.dataDir = data.string();
    o.date = "2026-01-05";
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    {
        SimRun run(o);
        // Past the opening (ropes taken and plugged, the capture at 12.3 s), the match runs on its own:
        // the player walks, plugged ropes feed their building, nothing is made or destroyed.
        for (int i = 0; i < 20 * 60; ++i) run.Frame();
        const long n = CountedFrames(run, 5 * 60);
        EXPECT_EQ(n, 0) << "allocations in 300 steady frames";
        if (n != 0) PrintSites();
    }
    fs::remove_all(data);
}

}  // namespace
}  // namespace tf::app
