// Navigation costs on a 60 x 60 m level with 20 obstacles: building the mesh, fresh and as a later engine
// loading the same level gets it from the process's cache, planning paths across it, and one frame of a
// dozen walking agents.
#include <benchmark/benchmark.h>

#include <spdlog/sinks/null_sink.h>

#include "platform/nav/nav_cache.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/nav_mesh.h"
#include "platform/nav/nav_mesh_agent.h"
#include "platform/nav/nav_world.h"
#include "platform/physics/collider.h"

namespace {
using namespace tf::engine;

constexpr float kSide = 60.0f;

ColliderShape Box(Vector3 center, Vector3 size, float yaw = 0.0f) {
    ColliderShape s;
    s.kind = ColliderShape::Kind::Box;
    s.center = center;
    s.halfExtents = size * 0.5f;
    s.rotation = Euler(0, yaw, 0);
    return s;
}

// Obstacles of 2..5 m on a jittered 5 x 4 grid, some turned: buildings and walls of a level.
std::vector<ColliderShape> Obstacles() {
    std::vector<ColliderShape> out;
    for (int i = 0; i < 20; ++i) {
        const int gx = i % 5, gz = i / 5;
        const float x = -24.0f + gx * 12.0f + ((i * 7) % 5 - 2) * 0.8f;
        const float z = -21.0f + gz * 14.0f + ((i * 3) % 5 - 2) * 0.8f;
        const Vector3 size{2.0f + (i % 4), 3.0f, 2.0f + ((i + 2) % 4)};
        out.push_back(Box({x, 1.5f, z}, size, (i % 3) * 25.0f));
    }
    return out;
}

const ColliderShape kFloor = Box({0, -0.5f, 0}, {kSide, 1, kSide});

void BM_BuildMesh(benchmark::State& state) {
    const auto obstacles = Obstacles();
    int polys = 0;
    for (auto _ : state) {
        auto mesh = NavMesh::Build({}, std::span(&kFloor, 1), obstacles);
        polys = mesh->PolygonCount();
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["polygons"] = polys;
}
BENCHMARK(BM_BuildMesh)->Unit(benchmark::kMillisecond);

// The same inputs again: the tile is copied out of the cache and handed to a new Detour mesh and query.
void BM_BuildMeshCached(benchmark::State& state) {
    const auto obstacles = Obstacles();
    NavMeshCache cache(1);
    NavMesh::Build({}, std::span(&kFloor, 1), obstacles, cache);
    int polys = 0;
    for (auto _ : state) {
        auto mesh = NavMesh::Build({}, std::span(&kFloor, 1), obstacles, cache);
        polys = mesh->PolygonCount();
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["polygons"] = polys;
}
BENCHMARK(BM_BuildMeshCached)->Unit(benchmark::kMicrosecond);

// 48 paths from one edge of the level to the other, each threading between the obstacles. `remembered`
// 0: every query is searched anew (what a path not asked before costs); 1: through CalculatePath, whose
// memory answers every query after the first round (what onlookers asking after fixed sockets pay).
void BM_CalculatePath48(benchmark::State& state) {
    const bool remembered = state.range(0) != 0;
    const auto obstacles = Obstacles();
    const auto mesh = NavMesh::Build({}, std::span(&kFloor, 1), obstacles);
    std::vector<std::pair<Vector3, Vector3>> queries;
    for (int i = 0; i < 48; ++i) {
        const float a = -28.0f + 56.0f * (i % 12) / 11.0f, b = -28.0f + 56.0f * ((i * 5) % 12) / 11.0f;
        queries.push_back(i % 2 ? std::pair{Vector3(-28, 0, a), Vector3(28, 0, b)}
                                : std::pair{Vector3(a, 0, -28), Vector3(b, 0, 28)});
    }
    float length = 0.0f;
    int complete = 0;
    for (auto _ : state) {
        length = 0.0f;
        complete = 0;
        for (const auto& [from, to] : queries) {
            const NavPath p = remembered ? mesh->CalculatePath(from, to) : mesh->FindPath(from, to);
            length += p.Length();
            complete += p.status == NavPathStatus::Complete;
        }
        benchmark::DoNotOptimize(length);
    }
    state.counters["complete"] = complete;
    state.counters["mean_length_m"] = length / 48.0f;
    state.counters["per_path_us"] =
        benchmark::Counter(48.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CalculatePath48)->Arg(0)->Arg(1)->ArgName("remembered")->Unit(benchmark::kMicrosecond);

// One engine frame of 12 agents walking across the level (each turns back at the far side); with
// `asked`, each agent is also asked every frame what behaviours ask: its remaining distance and paths
// to four fixed points.
void Frame12Agents(benchmark::State& state, bool asked) {
    EngineOptions options;
    options.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    Engine engine(options);
    Engine::Scope scope(engine);
    std::vector<NavMeshAgent*> agents;
    engine.SetBuildList({SceneEntry{"Level", [&] {
                                        auto block = [](const ColliderShape& s, bool walkable) {
                                            SceneObject* o =
                                                SceneObject::Create(walkable ? "Floor" : "Obstacle");
                                            o->GetTransform().SetPositionAndRotation(s.center, s.rotation);
                                            o->AddComponent<BoxCollider>()->SetSize(s.halfExtents * 2.0f);
                                            if (walkable)
                                                o->AddComponent<NavMeshWalkable>();
                                            else
                                                o->AddComponent<NavMeshObstacle>();
                                        };
                                        block(kFloor, true);
                                        for (const ColliderShape& s : Obstacles()) block(s, false);
                                        for (int i = 0; i < 12; ++i) {
                                            SceneObject* bot = SceneObject::Create("Bot");
                                            bot->GetTransform().SetPosition({-27.0f + 4.5f * i, 0, -28});
                                            agents.push_back(bot->AddComponent<NavMeshAgent>());
                                        }
                                    }}});
    engine.LoadSceneNow(0);
    std::vector<bool> north(12, true);
    auto retarget = [&](std::size_t i) {
        const float x = -27.0f + 4.5f * static_cast<float>((i * 7) % 12);
        agents[i]->SetDestination({x, 0, north[i] ? 28.0f : -28.0f});
    };
    for (std::size_t i = 0; i < agents.size(); ++i) retarget(i);
    engine.RunFrames(30);  // up to speed
    const Vector3 points[] = {{-20, 0, 0}, {20, 0, 0}, {0, 0, -20}, {0, 0, 20}};
    float asking = 0.0f;
    for (auto _ : state) {
        engine.Frame();
        if (asked)
            for (NavMeshAgent* a : agents) {
                asking += a->RemainingDistance();
                for (const Vector3& p : points) asking += a->CalculatePath(p).Length();
            }
        state.PauseTiming();
        for (std::size_t i = 0; i < agents.size(); ++i)
            if (agents[i]->RemainingDistance() < 0.5f) {
                north[i] = !north[i];
                retarget(i);
            }
        state.ResumeTiming();
    }
    int walking = 0;
    for (NavMeshAgent* a : agents) walking += glm::length(a->Velocity()) > 0.5f * a->Speed();
    state.counters["walking"] = walking;
    benchmark::DoNotOptimize(asking);
}
void BM_Frame12Agents(benchmark::State& state) {
    Frame12Agents(state, false);
}
BENCHMARK(BM_Frame12Agents)->Unit(benchmark::kMicrosecond);
void BM_Frame12AgentsAsked(benchmark::State& state) {
    Frame12Agents(state, true);
}
BENCHMARK(BM_Frame12AgentsAsked)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
