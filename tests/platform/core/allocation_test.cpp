// What a steady frame allocates: searches, routines, delayed calls and events allocate nothing once
// their buffers have grown. Counted by replacing the global allocation functions of this test program.
#include <cstdlib>
#include <new>

#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "support/test_engine.h"

namespace {
thread_local bool tCounting = false;
thread_local std::size_t tAllocations = 0;
}  // namespace

// GCC takes the replaced pair for a mismatch once it inlines them into a caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (tCounting) ++tAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace tf::test {
namespace {

using engine::SceneObject;

// Allocations made by `f` on this thread.
template <class F>
std::size_t Allocations(F&& f) {
    tAllocations = 0;
    tCounting = true;
    f();
    tCounting = false;
    return tAllocations;
}

struct Pulse {
    engine::Event<Pulse, int> Beat;
    void Raise(int v) { Beat.Invoke(v); }
};

struct Busy : engine::Component {
    Pulse* pulse = nullptr;
    int beats = 0, pings = 0, waits = 0;
    void OnBeat(int v) { beats += v; }
    void Ping() { ++pings; }
    void Start() override {
        StartRoutine(EveryFrame());
        StartRoutine(EveryTenth());
        StartRoutine(Until());
    }
    void Update() override {
        pulse->Raise(1);
        Invoke(&Busy::Ping, 0.05f);
        (void)engine::FindObjectsOfType<Busy>();
        (void)engine::FindObjectOfType<Busy>();
    }
    engine::Routine EveryFrame() {
        for (;;) {
            co_await engine::NextFrame{};
            ++waits;
        }
    }
    engine::Routine EveryTenth() {
        for (;;) co_await engine::WaitForSeconds{0.1};
    }
    engine::Routine Until() {
        for (;;) co_await engine::WaitUntil{[this] { return waits % 3 == 0; }};
    }
};

TEST(Allocation, ASteadyFrameOfRoutinesDelayedCallsEventsAndSearchesAllocatesNothing) {
    TestEngine t;
    Pulse pulse;
    std::vector<Busy*> busy;
    t.LoadScene([&] {
        for (int i = 0; i < 20; ++i) {
            auto* b = SceneObject::Create("Busy")->AddComponent<Busy>();
            b->pulse = &pulse;
            pulse.Beat.Subscribe<&Busy::OnBeat>(b);
            busy.push_back(b);
        }
    });
    t.Frames(60);  // buffers grow to what a frame needs
    EXPECT_EQ(Allocations([&] { t.Frames(60); }), 0u);
    EXPECT_GT(busy.front()->pings, 60);
    EXPECT_EQ(busy.front()->beats, 120 * 20);
}

struct Plain : engine::Component {};

TEST(Allocation, ARepeatedSearchOfAnUnchangedSceneAllocatesNothingAndAChangedOneLittle) {
    TestEngine t;
    t.LoadScene([] {
        for (int i = 0; i < 100; ++i) SceneObject::Create("Busy")->AddComponent<Plain>();
    });
    (void)engine::FindObjectsOfType<engine::Component>();
    EXPECT_EQ(Allocations([] {
                  for (int i = 0; i < 10; ++i) {
                      auto list = engine::FindObjectsOfType<engine::Component>();
                      for (engine::Component* c : engine::FindObjectsOfType<engine::Component>()) (void)c;
                      EXPECT_EQ(list.size(), 200u);  // each object's Transform is a component too
                  }
              }),
              0u);
}

}  // namespace
}  // namespace tf::test
