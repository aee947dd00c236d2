// Cost of one behaviour-tree tick for a level's bots: the figure to hold is 12 bots in 5 µs.
#include <benchmark/benchmark.h>

#include <spdlog/sinks/null_sink.h>

#include "platform/ai/runner.h"
#include "platform/ai/types.h"
#include "platform/core/core.h"

namespace {
using namespace tf::engine;

// Stands in for a game task that reads its parameters and decides at once.
class Check : public ActionTask {
public:
    TaskParam<SceneObject> Self;
    TaskParam<float> Threshold;
    static void Describe(TaskBuilder<Check>& t) {
        t.Param("Self", &Check::Self);
        t.Param("Threshold", &Check::Threshold);
    }

protected:
    void OnUpdate() override { EndAction(Self.Value()->GetTransform().Position().x < Threshold.Value()); }
};

// The shape of a bot's tree: check, seek, move, wait, over and over.
constexpr const char* kTree = R"({
  "blackboard": {"Self": "SceneObject", "Threshold": "Float"},
  "root": {"type": "Repeat", "child": {"type": "Selector", "children": [
    {"type": "Sequence", "children": [
      {"type": "Action", "task": "Check", "params": {"Self": "Self", "Threshold": "Threshold"}},
      {"type": "Action", "task": "Check", "params": {"Self": "Self", "Threshold": {"value": 5}}},
      {"type": "Wait", "seconds": 0.5}]},
    {"type": "Sequence", "children": [
      {"type": "Inverter", "child": {"type": "Action", "task": "Check", "params": {"Self": "Self", "Threshold": "Threshold"}}},
      {"type": "Wait", "seconds": 1}]}]}}
})";

void BM_TickTwelveBots(benchmark::State& state) {
    RegisterAiTypes();
    TaskRegistry::Instance().Register<Check>("Check");
    EngineOptions options;
    options.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    Engine engine(options);
    Engine::Scope scope(engine);
    auto tree = ParseTree(kTree, "bench.json");
    std::vector<BehaviourTreeRunner*> bots;
    for (int i = 0; i < 12; ++i) {
        auto* r = SceneObject::Create("Bot")->AddComponent<BehaviourTreeRunner>();
        BlackboardSettings::Entry self;
        self.name = "Self";
        self.kind = BlackboardSettings::Entry::Kind::Object;
        self.object = &r->GetObject();
        BlackboardSettings::Entry threshold;
        threshold.name = "Threshold";
        threshold.number = i % 2 ? 1.0 : -1.0;  // half the bots take each branch
        r->Settings().entries = {self, threshold};
        r->SetTree(tree);
        bots.push_back(r);
    }
    for (auto _ : state)
        for (BehaviourTreeRunner* r : bots) benchmark::DoNotOptimize(r->Tick(1.0f / 60.0f));
    state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(BM_TickTwelveBots);
}  // namespace

BENCHMARK_MAIN();
