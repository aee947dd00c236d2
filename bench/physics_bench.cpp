/*
 * Times whole engine frames under a physics load, and sphere queries on their own. Each benchmark
 * builds its scene in code and loads it before the timed loop, so creation is not measured. Level
 * holds the scene shared by the frame and query benchmarks; the trigger zone benchmark builds its
 * own and moves its figures by hand before each frame.
 */
#include <cmath>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include "platform/core/core.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"

namespace {

using namespace tf::engine;

// A floor, `n` figures (frozen capsules on dynamic bodies) walking in circles, and `n` static trigger
// sockets: the shape of a level's physics load.
struct Level {
    // The engine must stay declared before the scope: the scope is built from it and has to be
    // destroyed first.
    Engine engine;
    Engine::Scope scope{engine};

    static EngineOptions Quiet() {
        EngineOptions o;
        o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
        return o;
    }

    explicit Level(int n) : engine(Quiet()) {
        engine.SetBuildList({SceneEntry{"bench", [n] {
            SceneObject* floor = SceneObject::Create("floor");
            // Half of the box's height of 1 below zero, which puts the floor's top face at y = 0.
            floor->GetTransform().SetPosition({0.0f, -0.5f, 0.0f});
            floor->AddComponent<BoxCollider>()->SetSize({200.0f, 1.0f, 200.0f});
            for (int i = 0; i < n; ++i) {
                // Rows of 20, 4 apart: figure 45 is in column 5 of row 2, at x = -20, z = -32.
                const float x = static_cast<float>(i % 20) * 4.0f - 40.0f, z = static_cast<float>(i / 20) * 4.0f - 40.0f;
                SceneObject* f = SceneObject::Create("figure" + std::to_string(i));
                f->GetTransform().SetPosition({x, 1.0f, z});
                f->AddComponent<CapsuleCollider>();
                auto* rb = f->AddComponent<Rigidbody>();
                rb->SetFreezeRotation(true);
                rb->SetVelocity({1.0f, 0.0f, 0.5f});
                SceneObject* s = SceneObject::Create("socket" + std::to_string(i));
                // Halfway between this figure's column and the next; with radius 1 the socket
                // spans x + 1 to x + 3.
                s->GetTransform().SetPosition({x + 2.0f, 0.5f, z});
                auto* trigger = s->AddComponent<SphereCollider>();
                trigger->SetTrigger(true);
                trigger->SetRadius(1.0f);
            }
        }}});
        engine.LoadSceneNow(0);
    }
};

void BM_PhysicsFrame(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)));
    for (auto _ : state) level.engine.Frame();
    // One item is one frame, whatever the number of figures, so times for different arguments
    // compare as frames.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PhysicsFrame)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// `n` kinematic figures walking slowly through the middle of as many static trigger zones, always inside
// them: the trigger pass's pair tests run for every figure at every step.
void BM_FiguresInZones(benchmark::State& state) {
    Engine engine(Level::Quiet());
    Engine::Scope scope(engine);
    const int n = static_cast<int>(state.range(0));
    std::vector<Transform*> figures;
    engine.SetBuildList({SceneEntry{"bench", [n, &figures] {
        for (int i = 0; i < n; ++i) {
            // Zones of radius 3 stand 8 apart and so never overlap. A figure of radius 0.35 strays
            // at most 1 from its zone's centre, reaching 1.35 sideways.
            const float x = static_cast<float>(i % 20) * 8.0f, z = static_cast<float>(i / 20) * 8.0f;
            SceneObject* zone = SceneObject::Create("zone" + std::to_string(i));
            zone->GetTransform().SetPosition({x, 0.0f, z});
            auto* trigger = zone->AddComponent<SphereCollider>();
            trigger->SetTrigger(true);
            trigger->SetRadius(3.0f);
            SceneObject* f = SceneObject::Create("figure" + std::to_string(i));
            f->GetTransform().SetPosition({x, 0.9f, z});
            auto* capsule = f->AddComponent<CapsuleCollider>();
            capsule->SetRadius(0.35f);
            capsule->SetHeight(1.8f);
            // Kinematic, so the positions set in the loop drive the figure and gravity does not
            // pull it down; this scene has no floor.
            f->AddComponent<Rigidbody>()->SetKinematic(true);
            // Filled while LoadSceneNow runs, in index order: the timed loop relies on entry i
            // being figure i.
            figures.push_back(&f->GetTransform());
        }
    }}});
    engine.LoadSceneNow(0);
    float phase = 0.0f;
    for (auto _ : state) {
        // To and fro by up to a metre, so that every step moves every figure.
        phase = phase > 6.2f ? 0.0f : phase + 0.05f;
        // The phase restarts just past 6.2, close to a full turn of 6.28, so the sine jumps by
        // only a few hundredths there.
        const float dx = std::sin(phase);
        for (int i = 0; i < n; ++i) {
            // Worked out from the index again rather than added to the last position, so no error
            // builds up over a long run.
            const float x = static_cast<float>(i % 20) * 8.0f + dx, z = static_cast<float>(i / 20) * 8.0f;
            figures[static_cast<std::size_t>(i)]->SetPosition({x, 0.9f, z});
        }
        engine.Frame();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FiguresInZones)->Arg(12)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_OverlapSphere(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)));
    level.engine.Frame();
    float x = -40.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Physics::OverlapSphere({x, 0.5f, 0.0f}, 1.5f));
        // Sweeps the query along x from -40 to just past 40, about 218 places a pass, so that
        // successive queries differ. The engine is not stepped here, which leaves the query alone
        // in the time.
        x = x > 40.0f ? -40.0f : x + 0.37f;
    }
}
BENCHMARK(BM_OverlapSphere)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
