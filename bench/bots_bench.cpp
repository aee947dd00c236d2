// Bot costs: one nearest-set-socket query over a level of 48 set sockets (one path per socket), and
// one frame of twelve bots running their tree on agents that avoid each other.
#include <benchmark/benchmark.h>

#include <spdlog/sinks/null_sink.h>

#include <cmath>
#include <string>

#include "app/run/types.h"
#include "bots/rope_interaction.h"
#include "carrying/set_rope_trigger.h"
#include "match/team.h"
#include "platform/ai/runner.h"
#include "platform/ai/tree.h"
#include "platform/io/loader.h"
#include "platform/nav/nav_mesh_agent.h"

namespace {
using namespace tf;
using namespace tf::engine;

const std::string kAssets = std::string(TF_BENCH_SOURCE_DIR) + "/assets";

// A 60 x 60 floor and `buildings` buildings on a grid, each with its three set sockets and a pick-up
// socket; the teams take turns. Pick-up sockets have no spawner here: bots walk in, wait, step back
// and try again, so the frame is trees, searches, walking and avoidance, without ropes.
std::string Level(int buildings, int bots) {
    const char* teams[] = {"Second", "Third", "Fourth", "First"};
    std::string o = R"({"id": "floor", "name": "Floor", "position": [0, -0.05, 0], "components": [
        {"type": "BoxCollider", "_size": [60, 0.1, 60]}, {"type": "NavMeshWalkable"}]})";
    for (int t = 0; t < 4; ++t)
        o += fmt::format(R"(, {{"id": "t{0}", "name": "Team {0}", "components": [{{"type": "Team", "_teamId": "{1}"}}]}})",
                         t, teams[t]);
    for (int b = 0; b < buildings; ++b) {
        const float x = -21.0f + 14.0f * static_cast<float>(b % 4), z = -21.0f + 14.0f * static_cast<float>(b / 4);
        o += fmt::format(R"(, {{"id": "b{0}", "name": "B{0}", "position": [{1}, 0, {2}], "components": [
            {{"type": "Building", "_initialTeam": "@t{3}/Team", "_initialPoints": 30, "_setRopeMainTrigger": "@b{0}g/SetRopeMainTrigger"}}]}},
          {{"id": "b{0}g", "name": "Group", "parent": "b{0}", "components": [
            {{"type": "SetRopeMainTrigger", "_triggers": ["@b{0}s0/SetRopeTrigger", "@b{0}s1/SetRopeTrigger", "@b{0}s2/SetRopeTrigger"]}},
            {{"type": "SetRopHandler", "_setRopeTriggers": ["@b{0}s0/SetRopeTrigger", "@b{0}s1/SetRopeTrigger", "@b{0}s2/SetRopeTrigger"]}}]}},
          {{"id": "b{0}p", "name": "PickUp", "parent": "b{0}", "position": [0, 0.5, -3], "components": [
            {{"type": "SphereCollider", "_isTrigger": true, "_radius": 1}},
            {{"type": "RopePickUpTrigger", "_building": "@b{0}/Building", "_delay": 0.5}}]}})",
                         b, x, z, b % 3);
        const float sx[] = {-3, 3, 0}, sz[] = {0, 0, 3};
        for (int s = 0; s < 3; ++s)
            o += fmt::format(R"(, {{"id": "b{0}s{1}", "name": "Socket", "parent": "b{0}", "position": [{2}, 0.5, {3}], "components": [
                {{"type": "SphereCollider", "_isTrigger": true, "_radius": 0.8}},
                {{"type": "SetRopeTrigger", "_building": "@b{0}/Building", "_delay": 0.5, "_ropePickUpTrigger": "@b{0}p/RopePickUpTrigger"}}]}})",
                             b, s, sx[s], sz[s]);
    }
    o += R"(, {"id": "level", "name": "Level", "components": [{"type": "RopeInteractionHolder"}]})";
    for (int i = 0; i < bots; ++i)
        o += fmt::format(R"(, {{"id": "bot{0}", "template": "Bot", "name": "Bot {0}", "position": [{1}, 0, {2}],
            "overrides": {{"Team": {{"_teamId": "{3}"}}, "BehaviourTreeRunner": {{"_startOn": true}}}}}})",
                         i, -24.0f + 4.0f * static_cast<float>(i), (i % 2) ? 8.0f : -8.0f, teams[i % 3]);
    return R"({"objects": [)" + o + "]}";
}

struct World {
    EngineOptions options;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Engine::Scope> scope;

    World(int buildings, int bots) {
        app::RegisterAllTypes();
        options.seed = 1;
        options.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
        engine = std::make_unique<Engine>(options);
        scope = std::make_unique<Engine::Scope>(*engine);
        engine->Get<TreeLibrary>().SetRoot(kAssets + "/trees");
        const std::string text = Level(buildings, bots);
        engine->SetBuildList({SceneEntry{"Level", [text] { io::LoadSceneText(text, "bench.json", kAssets); }}});
        engine->LoadSceneNow(0);
    }
};

void BM_TryGetClosestSetRope48(benchmark::State& state) {
    World w(16, 1);
    w.engine->RunFrames(2);
    auto* handler = FindObjectOfType<RopeInteractionHandler>();
    auto* agent = handler->GetComponent<NavMeshAgent>();
    const Vector3 from = agent->GetTransform().Position();
    int found = 0;
    for (auto _ : state) {
        SetRopeTrigger* socket = nullptr;
        found += handler->TryGetClosestSetRope(*agent, TeamId::Second, from, socket);
        benchmark::DoNotOptimize(socket);
    }
    state.counters["sockets"] = static_cast<double>(FindObjectOfType<RopeInteractionHolder>()->SetRopes().size());
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TryGetClosestSetRope48)->Unit(benchmark::kMicrosecond);

// One whole engine frame of the level with twelve bots; the counters split it by phase (trees tick in
// Updates, agents and their avoidance move in Tweens) in microseconds per frame.
void BM_Frame12Bots(benchmark::State& state) {
    World w(8, 12);
    w.engine->RunFrames(120);  // started and walking
    FrameProfiler& profiler = w.engine->Profiler();
    profiler.Reset();
    profiler.Enable(true);
    for (auto _ : state) w.engine->Frame();
    profiler.Enable(false);
    const double frames = static_cast<double>(state.iterations());
    auto us = [&](FramePhase p) { return static_cast<double>(profiler.Nanoseconds(p)) / 1000.0 / frames; };
    state.counters["updates_us"] = us(FramePhase::Updates);
    state.counters["agents_us"] = us(FramePhase::Tweens);
    state.counters["physics_us"] = us(FramePhase::Physics);
    int walking = 0;
    for (NavMeshAgent* a : FindObjectsOfType<NavMeshAgent>()) walking += glm::length(a->Velocity()) > 0.5f;
    state.counters["walking"] = walking;
}
BENCHMARK(BM_Frame12Bots)->Unit(benchmark::kMicrosecond);

// Twelve agents on a circle of 10 m walking to the opposite side and back, all through the centre: the
// worst case for avoidance, every agent steering around several others each frame.
void BM_Frame12AgentsCrossing(benchmark::State& state) {
    World w(0, 0);
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < 12; ++i) {
        SceneObject* o = SceneObject::Create("Walker");
        const float a = 6.2831853f * static_cast<float>(i) / 12.0f;
        o->GetTransform().SetPosition({10.0f * std::cos(a), 0, 10.0f * std::sin(a)});
        agents.push_back(o->AddComponent<NavMeshAgent>());
    }
    std::vector<float> side(12, -1.0f);
    auto retarget = [&](std::size_t i) {
        const float a = 6.2831853f * static_cast<float>(i) / 12.0f;
        agents[i]->SetDestination({side[i] * 10.0f * std::cos(a), 0, side[i] * 10.0f * std::sin(a)});
    };
    for (std::size_t i = 0; i < agents.size(); ++i) retarget(i);
    w.engine->RunFrames(30);
    FrameProfiler& profiler = w.engine->Profiler();
    profiler.Reset();
    profiler.Enable(true);
    for (auto _ : state) {
        w.engine->Frame();
        state.PauseTiming();
        for (std::size_t i = 0; i < agents.size(); ++i)
            if (agents[i]->RemainingDistance() < 0.3f) {
                side[i] = -side[i];
                retarget(i);
            }
        state.ResumeTiming();
    }
    profiler.Enable(false);
    state.counters["agents_us"] =
        static_cast<double>(profiler.Nanoseconds(FramePhase::Tweens)) / 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Frame12AgentsCrossing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
