// Our particle rope solver against Bullet's soft-body rope on the same rope: 40 particles, 10 units
// long, hanging between two pinned ends 8 units apart; 8 substeps of one constraint pass per 20 ms step,
// the same gravity, no damping on either side; our solver with its default over-relaxation. Prints time per
// step for 1, 24 and 100 ropes with every rope awake on both sides and Bullet's time over ours, then what
// sleeping settled ropes save on top, the cost of one length-constraint projection, the stretch left
// after 2 s of settling, and the step at each width of the solver's loops.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>

#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include "platform/core/core.h"
#include "platform/physics/collider.h"
#include "platform/rope/types.h"

namespace {

using namespace tf::engine;

constexpr int kParticles = 40;
constexpr float kLength = 10.0f;
constexpr float kGap = 8.0f;   // distance of the pinned ends
constexpr float kMass = 0.1f;  // per particle
constexpr int kSubsteps = 8;
constexpr int kIterations = 1;
constexpr float kStep = 0.02f;
constexpr float kGravity = -9.81f;
constexpr int kSettleSteps = 100;  // 2 s
constexpr int kAverageSteps = 25;  // stretch averaged over the last 0.5 s: neither side is damped

EngineOptions Quiet() {
    EngineOptions o;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    return o;
}

class Ours {
public:
    // `onFloor`: the ends lie on a floor box instead of hanging in the air, so that every particle
    // rests on it: the solver's contact path. `awake`: ropes never fall asleep once at rest.
    // `lanes`: the width of the solver's loops.
    Ours(int ropes, bool bending, int iterations = kIterations, bool onFloor = false, bool awake = false,
         RopeLanes lanes = RopeLanes::Auto)
        : _engine(Quiet()), _scope(_engine) {
        RopeSolverSettings s;
        if (awake) s.sleepDistance = 0.0f;
        s.lanes = lanes;
        s.substeps = kSubsteps;
        s.iterations = iterations;
        s.gravity = {0.0f, kGravity, 0.0f};
        _solver = &_engine.Get<RopeSolver>();
        _solver->SetSettings(s);
        RopeBlueprint bp;
        bp._particleCount = kParticles;
        bp._spacing = kLength / (kParticles - 1);
        bp._particleMass = kMass;
        bp._bending = bending;
        bp._damping = 0.0f;
        bp._tearResistance = 1e9f;
        const float y = onFloor ? bp._particleRadius : 0.0f;
        if (onFloor) {
            SceneObject* floor = SceneObject::Create("Floor");
            floor->GetTransform().SetPosition({kGap * 0.5f, -0.5f, static_cast<float>(ropes) * 0.5f});
            floor->AddComponent<BoxCollider>()->SetSize({kGap + 4.0f, 1.0f, static_cast<float>(ropes) + 4.0f});
        }
        for (int r = 0; r < ropes; ++r) {
            const float z = static_cast<float>(r);
            SceneObject* a = SceneObject::Create("A");
            a->GetTransform().SetPosition({0, y, z});
            SceneObject* b = SceneObject::Create("B");
            b->GetTransform().SetPosition({kGap, y, z});
            SceneObject* o = SceneObject::Create("Rope");
            o->SetActive(false);
            auto* rope = o->AddComponent<SimulatedRope>(bp);
            rope->SetEnds(&a->GetTransform(), &b->GetTransform());
            o->AddComponent<RopeAttachment>(rope, &a->GetTransform(), RopeEnd::Start);
            o->AddComponent<RopeAttachment>(rope, &b->GetTransform(), RopeEnd::End);
            o->SetActive(true);
            _ropes.push_back(rope);
        }
    }
    void Step() { _solver->FixedStep(kStep); }
    int Sleeping() const { return _solver->SleepingRopeCount(); }
    float Stretch() const {
        float s = 0.0f;
        for (const SimulatedRope* r : _ropes) s += r->CurrentLength() / r->RestLength() - 1.0f;
        return s / static_cast<float>(_ropes.size());
    }
    // The rope as laid, for Bullet to start from the same shape.
    std::vector<Vector3> Layout() const {
        std::vector<Vector3> p;
        for (int i = 0; i < kParticles; ++i) p.push_back(_ropes[0]->ParticlePosition(i));
        return p;
    }
    int Constraints() const { return static_cast<int>(_ropes.size()) * (kParticles - 1); }

private:
    Engine _engine;
    Engine::Scope _scope;
    RopeSolver* _solver = nullptr;
    std::vector<SimulatedRope*> _ropes;
};

class Bullet {
public:
    Bullet(int ropes, const std::vector<Vector3>& layout)
        : _config(std::make_unique<btSoftBodyRigidBodyCollisionConfiguration>()),
          _dispatcher(std::make_unique<btCollisionDispatcher>(_config.get())),
          _broadphase(std::make_unique<btDbvtBroadphase>()),
          _solver(std::make_unique<btSequentialImpulseConstraintSolver>()),
          _world(std::make_unique<btSoftRigidDynamicsWorld>(_dispatcher.get(), _broadphase.get(), _solver.get(),
                                                            _config.get())) {
        _world->setGravity(btVector3(0, kGravity, 0));
        btSoftBodyWorldInfo& info = _world->getWorldInfo();
        info.m_gravity.setValue(0, kGravity, 0);
        info.m_dispatcher = _dispatcher.get();
        info.m_broadphase = _broadphase.get();
        info.m_sparsesdf.Initialize();
        for (int r = 0; r < ropes; ++r) {
            const float z = static_cast<float>(r);
            // Straight from 0 to the rope's length gives rest lengths of length / 39; then the nodes
            // take our laid shape, ends pinned 8 units apart.
            btSoftBody* body = btSoftBodyHelpers::CreateRope(info, btVector3(0, 0, z), btVector3(kLength, 0, z),
                                                             kParticles - 2, 1 | 2);
            body->m_cfg.piterations = kIterations;
            body->m_cfg.kDP = 0;
            for (int i = 0; i < body->m_nodes.size(); ++i) {
                btSoftBody::Node& n = body->m_nodes[i];
                const Vector3 p = layout[static_cast<std::size_t>(i)];
                n.m_x = n.m_q = btVector3(p.x, p.y, z);
                if (i != 0 && i != kParticles - 1) body->setMass(i, kMass);
            }
            _world->addSoftBody(body);
            _bodies.push_back(body);
        }
    }
    ~Bullet() {
        for (btSoftBody* b : _bodies) {
            _world->removeSoftBody(b);
            delete b;
        }
    }
    void Step() { _world->stepSimulation(kStep, kSubsteps, kStep / kSubsteps); }
    float Stretch() const {
        float s = 0.0f;
        for (const btSoftBody* b : _bodies) {
            float now = 0.0f, rest = 0.0f;
            for (int i = 0; i < b->m_links.size(); ++i) {
                const btSoftBody::Link& l = b->m_links[i];
                now += (l.m_n[0]->m_x - l.m_n[1]->m_x).length();
                rest += l.m_rl;
            }
            s += now / rest - 1.0f;
        }
        return s / static_cast<float>(_bodies.size());
    }

private:
    std::unique_ptr<btSoftBodyRigidBodyCollisionConfiguration> _config;
    std::unique_ptr<btCollisionDispatcher> _dispatcher;
    std::unique_ptr<btDbvtBroadphase> _broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> _solver;
    std::unique_ptr<btSoftRigidDynamicsWorld> _world;
    std::vector<btSoftBody*> _bodies;
};

template <class World>
float SettledStretch(World& w) {
    float sum = 0.0f;
    for (int s = 0; s < kSettleSteps; ++s) {
        w.Step();
        if (s >= kSettleSteps - kAverageSteps) sum += w.Stretch();
    }
    return sum / kAverageSteps;
}

std::vector<Vector3> Layout() { return Ours(1, false).Layout(); }

// `awake`: the ropes never fall asleep, so every step simulates every particle, as Bullet's always does;
// otherwise settled ropes sleep and a step mostly costs what a sleeping rope costs.
void BM_Ours(benchmark::State& state) {
    const int ropes = static_cast<int>(state.range(0));
    const bool bending = state.range(1) != 0;
    const bool awake = state.range(2) != 0;
    {
        Ours settle(ropes, bending, kIterations, false, awake);
        state.counters["stretch"] = SettledStretch(settle);
    }
    Ours w(ropes, bending, kIterations, false, awake);
    int asleep = 0;
    for (auto _ : state) {
        w.Step();
        asleep += w.Sleeping();
    }
    state.counters["particles"] = ropes * kParticles;
    state.counters["asleep"] = asleep / static_cast<double>(state.iterations());
}

void BM_Bullet(benchmark::State& state) {
    const int ropes = static_cast<int>(state.range(0));
    const std::vector<Vector3> layout = Layout();
    {
        Bullet settle(ropes, layout);
        state.counters["stretch"] = SettledStretch(settle);
    }
    Bullet w(ropes, layout);
    for (auto _ : state) w.Step();
    state.counters["particles"] = ropes * kParticles;
}

// 24 ropes lying on a floor: every particle in contact in every substep.
void BM_OursOnFloor(benchmark::State& state) {
    Ours w(static_cast<int>(state.range(0)), false, kIterations, true);
    for (int s = 0; s < kSettleSteps; ++s) w.Step();
    for (auto _ : state) w.Step();
    state.counters["particles"] = static_cast<double>(state.range(0)) * kParticles;
}

// The same ropes kept awake, hanging or on the floor: what every particle's substeps cost.
void BM_OursAwake(benchmark::State& state) {
    Ours w(static_cast<int>(state.range(0)), true, kIterations, state.range(1) != 0, true);
    for (int s = 0; s < kSettleSteps; ++s) w.Step();
    for (auto _ : state) w.Step();
    state.counters["particles"] = static_cast<double>(state.range(0)) * kParticles;
}

// 24 awake ropes with 1 and with 9 constraint passes per substep: the difference is the cost of the
// length-constraint projections alone (settled ropes would sleep and project nothing).
void BM_OursPasses(benchmark::State& state) {
    const int passes = static_cast<int>(state.range(0));
    Ours w(24, false, passes, false, true);
    for (auto _ : state) w.Step();
    state.counters["projections"] = static_cast<double>(w.Constraints()) * kSubsteps * passes;
}

BENCHMARK(BM_Ours)
    ->ArgsProduct({{1, 24, 100}, {0}, {1, 0}})
    ->ArgNames({"ropes", "bending", "awake"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours)->Args({24, 1, 1})->ArgNames({"ropes", "bending", "awake"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bullet)->Arg(1)->Arg(24)->Arg(100)->ArgName("ropes")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursOnFloor)->Arg(24)->ArgName("ropes")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursAwake)->ArgsProduct({{24}, {0, 1}})->ArgNames({"ropes", "floor"})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OursPasses)->Arg(1)->Arg(9)->ArgName("passes")->Unit(benchmark::kMicrosecond);

// The awake ropes, hanging and on the floor, at each width of the solver's loops (the same bits at each).
void BM_OursLanes(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    if (!RopeSolver::HasLanes(width)) {
        state.SkipWithError("this build or processor has no such lanes");
        return;
    }
    Ours w(24, true, kIterations, state.range(1) != 0, true, static_cast<RopeLanes>(width));
    for (int s = 0; s < kSettleSteps; ++s) w.Step();
    for (auto _ : state) w.Step();
    state.counters["particles"] = 24.0 * kParticles;
}
BENCHMARK(BM_OursLanes)->ArgsProduct({{1, 4, 8}, {0, 1}})->ArgNames({"lanes", "floor"})->Unit(benchmark::kMicrosecond);

// Keeps every run's time and counters so that the summary can set the two solvers side by side.
class Collecting final : public benchmark::ConsoleReporter {
public:
    struct Result {
        double us = 0.0;
        std::map<std::string, double> counters;
    };
    // Keyed by the name without an aggregate's suffix. With repetitions the median stands for the
    // benchmark (it comes after the single runs, and it is all there is when only aggregates are
    // reported); without, its one run does.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            Result& out = results[r.run_name.str()];
            out.us = r.GetAdjustedRealTime();
            for (const auto& [name, c] : r.counters) out.counters[name] = c.value;
        }
    }
    std::map<std::string, Result> results;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collecting reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& r = reporter.results;
    // Like with like: both solvers simulating every particle of every rope in every step.
    std::printf("\nawake  ropes  ours us/step  bullet us/step  bullet/ours  stretch ours  stretch bullet\n");
    for (int ropes : {1, 24, 100}) {
        const auto ours = r.find("BM_Ours/ropes:" + std::to_string(ropes) + "/bending:0/awake:1");
        const auto bullet = r.find("BM_Bullet/ropes:" + std::to_string(ropes));
        if (ours == r.end() || bullet == r.end()) continue;
        std::printf("       %5d  %12.2f  %14.2f  %10.1fx  %12.5f  %14.5f\n", ropes, ours->second.us, bullet->second.us,
                    bullet->second.us / ours->second.us, ours->second.counters["stretch"],
                    bullet->second.counters["stretch"]);
    }
    // What sleep adds on top: settled ropes stop costing their substeps (Bullet has no such state here).
    std::printf("\nsleeping  ropes  ours us/step  asleep  awake/sleeping\n");
    for (int ropes : {1, 24, 100}) {
        const auto sleeping = r.find("BM_Ours/ropes:" + std::to_string(ropes) + "/bending:0/awake:0");
        const auto awake = r.find("BM_Ours/ropes:" + std::to_string(ropes) + "/bending:0/awake:1");
        if (sleeping == r.end() || awake == r.end()) continue;
        std::printf("          %5d  %12.2f  %6.1f  %13.1fx\n", ropes, sleeping->second.us,
                    sleeping->second.counters["asleep"], awake->second.us / sleeping->second.us);
    }
    const auto one = r.find("BM_OursPasses/passes:1"), nine = r.find("BM_OursPasses/passes:9");
    if (one != r.end() && nine != r.end()) {
        const double extra = nine->second.counters["projections"] - one->second.counters["projections"];
        std::printf("\nlength-constraint projection: %.2f ns (marginal, 24 ropes); whole step per projection: %.2f ns\n",
                    (nine->second.us - one->second.us) * 1000.0 / extra,
                    one->second.us * 1000.0 / one->second.counters["projections"]);
    }
    std::printf("\nlanes  awake us/step hanging  on the floor\n");
    for (int width : {1, 4, 8}) {
        const auto hanging = r.find("BM_OursLanes/lanes:" + std::to_string(width) + "/floor:0");
        const auto floor = r.find("BM_OursLanes/lanes:" + std::to_string(width) + "/floor:1");
        if (hanging == r.end() || floor == r.end()) continue;
        std::printf("%5d  %21.2f  %12.2f\n", width, hanging->second.us, floor->second.us);
    }
    benchmark::Shutdown();
    return 0;
}
