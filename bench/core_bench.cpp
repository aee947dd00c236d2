// Costs of the engine core's inner loops: routine resumes, event dispatch, the per-component frame walk,
// scene searches, the main camera and unloading a scene.
#include <benchmark/benchmark.h>

#include <spdlog/sinks/null_sink.h>

#include "platform/core/core.h"
#include "platform/render/camera.h"

namespace {

using namespace tf::engine;

EngineOptions Quiet() {
    EngineOptions o;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    return o;
}

struct Ticking : Component {
    void Update() override {}
};
struct Idle : Component {};

struct World {
    Engine engine{Quiet()};
    Engine::Scope scope{engine};
    World() {
        engine.SetBuildList({{"Bench", [] {}}});
        engine.LoadSceneNow(0);
    }
};

Routine Loop(std::int64_t* resumes) {
    for (;;) {
        co_await NextFrame{};
        ++*resumes;
    }
}

// Per resume: the frame's own cost is shared by all routines of the frame.
void BM_RoutineResume(benchmark::State& state) {
    World w;
    auto* host = SceneObject::Create("Host")->AddComponent<Idle>();
    std::int64_t resumes = 0;
    for (std::int64_t i = 0; i < state.range(0); ++i) host->StartRoutine(Loop(&resumes));
    w.engine.RunFrames(2);
    resumes = 0;
    for (auto _ : state) w.engine.Frame();
    if (resumes != static_cast<std::int64_t>(state.iterations()) * state.range(0)) state.SkipWithError("lost resumes");
    state.SetItemsProcessed(resumes);
}
BENCHMARK(BM_RoutineResume)->Arg(1)->Arg(100)->Arg(1000)->Arg(10000);

struct Emitter {
    Event<Emitter, int> Fired;
    void Fire(int v) { Fired.Invoke(v); }
};
struct Listener : Component {
    std::int64_t sum = 0;
    void OnFired(int v) { sum += v; }
};

void BM_EventInvoke(benchmark::State& state) {
    World w;
    Emitter e;
    std::vector<Listener*> listeners;
    for (std::int64_t i = 0; i < state.range(0); ++i) {
        listeners.push_back(SceneObject::Create("L")->AddComponent<Listener>());
        e.Fired.Subscribe<&Listener::OnFired>(listeners.back());
    }
    for (auto _ : state) e.Fire(1);
    std::int64_t total = 0;
    for (auto* l : listeners) total += l->sum;
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_EventInvoke)->Arg(1)->Arg(8);

// One frame; items are components, so items/s gives the cost per live component with an Update.
template <class C>
void BM_Frame(benchmark::State& state) {
    World w;
    for (std::int64_t i = 0; i < state.range(0); ++i) SceneObject::Create("C")->AddComponent<C>();
    w.engine.RunFrames(3);  // Start, and components without the hook leave the lists
    for (auto _ : state) w.engine.Frame();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK_TEMPLATE(BM_Frame, Ticking)->Arg(1000)->Arg(10000);
// Should cost what an empty frame costs.
BENCHMARK_TEMPLATE(BM_Frame, Idle)->Arg(0)->Arg(10000);

struct Target : Component {};

// A scene of `objects` objects with an idle component each, and 16 targets among them.
void Populate(std::int64_t objects) {
    for (std::int64_t i = 0; i < objects; ++i) {
        SceneObject* o = SceneObject::Create("O");
        o->AddComponent<Idle>();
        if (i % (objects / 16) == 0) o->AddComponent<Target>();
    }
}

// A search of an unchanged scene; items are searches. Should not grow with the scene.
void BM_FindObjectsOfType(benchmark::State& state) {
    World w;
    Populate(state.range(0));
    w.engine.RunFrames(2);
    for (auto _ : state) {
        auto found = FindObjectsOfType<Target>();
        benchmark::DoNotOptimize(found.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FindObjectsOfType)->Arg(160)->Arg(1600)->Arg(16000);

void BM_FindObjectOfType(benchmark::State& state) {
    World w;
    Populate(state.range(0));
    w.engine.RunFrames(2);
    for (auto _ : state) benchmark::DoNotOptimize(FindObjectOfType<Target>());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FindObjectOfType)->Arg(1600);

// A search after a change of the scene (one object switched off and on): the result is made again from
// the components of the searched type.
void BM_FindObjectsOfTypeAfterChange(benchmark::State& state) {
    World w;
    Populate(state.range(0));
    SceneObject* toggled = SceneObject::Create("Toggled");
    w.engine.RunFrames(2);
    for (auto _ : state) {
        toggled->SetActive(false);
        toggled->SetActive(true);
        auto found = FindObjectsOfType<Target>();
        benchmark::DoNotOptimize(found.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FindObjectsOfTypeAfterChange)->Arg(1600);

void BM_CameraMain(benchmark::State& state) {
    World w;
    Populate(state.range(0));
    SceneObject::Create("Camera")->AddComponent<Camera>();
    w.engine.RunFrames(2);
    for (auto _ : state) benchmark::DoNotOptimize(Camera::Main());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CameraMain)->Arg(1600);

// Unloading a scene of `objects` root objects with an idle component each; items are objects. The cost
// per object should not grow with the scene.
void BM_UnloadScene(benchmark::State& state) {
    World w;
    for (auto _ : state) {
        state.PauseTiming();
        Populate(state.range(0));
        w.engine.RunFrames(1);
        state.ResumeTiming();
        w.engine.LoadSceneNow(0);
        w.engine.RunFrames(1);  // the memory of the objects goes at the end of the frame
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_UnloadScene)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
