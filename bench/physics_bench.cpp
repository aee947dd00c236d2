#include <string>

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
            floor->GetTransform().SetPosition({0.0f, -0.5f, 0.0f});
            floor->AddComponent<BoxCollider>()->SetSize({200.0f, 1.0f, 200.0f});
            for (int i = 0; i < n; ++i) {
                const float x = static_cast<float>(i % 20) * 4.0f - 40.0f, z = static_cast<float>(i / 20) * 4.0f - 40.0f;
                SceneObject* f = SceneObject::Create("figure" + std::to_string(i));
                f->GetTransform().SetPosition({x, 1.0f, z});
                f->AddComponent<CapsuleCollider>();
                auto* rb = f->AddComponent<Rigidbody>();
                rb->SetFreezeRotation(true);
                rb->SetVelocity({1.0f, 0.0f, 0.5f});
                SceneObject* s = SceneObject::Create("socket" + std::to_string(i));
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
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PhysicsFrame)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_OverlapSphere(benchmark::State& state) {
    Level level(static_cast<int>(state.range(0)));
    level.engine.Frame();
    float x = -40.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Physics::OverlapSphere({x, 0.5f, 0.0f}, 1.5f));
        x = x > 40.0f ? -40.0f : x + 0.37f;
    }
}
BENCHMARK(BM_OverlapSphere)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
