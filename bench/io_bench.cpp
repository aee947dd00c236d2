// Scene loading cost: a scene of 1,000 objects with 3 components each (settings, a reference per object,
// a parent for most), parsed, checked and created; and the parse alone for the share of each step.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <spdlog/sinks/null_sink.h>

#include "platform/core/core.h"
#include "platform/io/loader.h"
#include "platform/io/registry.h"

namespace tf::engine {
enum class Shade { Light, Dark };
template <>
struct io::EnumInfo<Shade> {
    // These strings are the spellings of Shade in a scene's text: SceneText writes "Dark" for
    // `_shade`, which is not the field's default, so a load has to change the value.
    static constexpr std::array<std::pair<std::string_view, Shade>, 2> kValues{{{"Light", Shade::Light},
                                                                                {"Dark", Shade::Dark}}};
};

namespace {
// The names given in Describe are the keys SceneText writes, so a renamed field must change in
// both places. `_points` gets the object's index, 0 to 999 in the load benchmark, well inside its
// range.
class Marker final : public Component {
public:
    static void Describe(io::TypeBuilder<Marker>& t) {
        t.Field("_points", &Marker::_points).Range(0, 1000000);
        t.Field("_radius", &Marker::_radius).Positive();
        t.Field("_offset", &Marker::_offset);
    }
    int _points = 0;
    float _radius = 1.0f;
    Vector3 _offset{0.0f};
};
// The two fields cover both forms of reference: "@o87/Marker" names a component on an object,
// "@o87" the object itself.
class Link final : public Component {
public:
    static void Describe(io::TypeBuilder<Link>& t) {
        t.Field("_target", &Link::_target);
        t.Field("_owner", &Link::_owner);
    }
    Ref<Marker> _target;
    Ref<SceneObject> _owner;
};
class Tint final : public Component {
public:
    static void Describe(io::TypeBuilder<Tint>& t) {
        t.Field("_shade", &Tint::_shade);
        t.Field("_color", &Tint::_color);
    }
    Shade _shade = Shade::Light;
    Color32 _color{255, 255, 255, 255};
};

// With 1,000 objects, object 12 gets parent "o10" and refers to object (12 * 7 + 3) % 1000 = 87.
// As 7 and 1,000 share no factor, each object is referred to exactly once, and many references
// point to objects that come later in the text.
std::string SceneText(int objects) {
    std::string s = "{\"objects\": [\n";
    for (int i = 0; i < objects; ++i) {
        // Every tenth object is a root and the nine after it are its children, so a parent stands
        // before its children in the text.
        const std::string parent = i % 10 == 0 ? "" : fmt::format(", \"parent\": \"o{}\"", i - i % 10);
        s += fmt::format(
            "  {{\"id\": \"o{0}\", \"name\": \"Object {0}\"{1}, \"position\": [{0}, 0.5, -2], \"rotation\": [0, 45, 0],\n"
            "   \"components\": [{{\"type\": \"Marker\", \"_points\": {0}, \"_radius\": 1.5, \"_offset\": [1, 2, 3]}},\n"
            "                  {{\"type\": \"Link\", \"_target\": \"@o{2}/Marker\", \"_owner\": \"@o{2}\"}},\n"
            "                  {{\"type\": \"Tint\", \"_shade\": \"Dark\", \"_color\": [10, 20, 30, 255]}}]}}{3}\n",
            i, parent, (i * 7 + 3) % objects, i + 1 < objects ? "," : "");
    }
    return s + "]}\n";
}

// The library may call a benchmark function several times while it settles the iteration count,
// and two benchmarks call this; the static initialiser makes the registration run once per
// process.
void Register() {
    static const bool done = [] {
        io::RegisterCoreTypes();
        io::Registry::Instance().Register<Marker>("Marker");
        io::Registry::Instance().Register<Link>("Link");
        io::Registry::Instance().Register<Tint>("Tint");
        return true;
    }();
    (void)done;
}

EngineOptions Quiet() {
    EngineOptions o;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    return o;
}

void BM_LoadScene1000x3(benchmark::State& state) {
    Register();
    const std::string text = SceneText(1000);
    Engine e(Quiet());
    Engine::Scope scope(e);
    // The lambda holds `text` by reference and runs during LoadSceneNow, so `text` is declared
    // before the engine and outlives it.
    e.SetBuildList({SceneEntry{"Bench", [&] { io::LoadSceneText(text, "bench.json", "."); }}});
    for (auto _ : state) {
        // SkipWithError does not leave the loop body: the Frame below still runs once before the
        // loop ends.
        if (!e.LoadSceneNow(0)) state.SkipWithError("the scene did not load");
        e.Frame();  // reclaims the previous copy, as a scene switch does
    }
    state.counters["objects"] = 1000;
    state.SetLabel("parse, check, create, wake; unload of the previous copy included");
}
BENCHMARK(BM_LoadScene1000x3)->Unit(benchmark::kMillisecond);

// Needs neither Register nor an engine, since ParseJson turns text into a Value without creating
// components. Each Value is destroyed at the end of its pass, so freeing it is part of the time.
void BM_ParseScene1000x3(benchmark::State& state) {
    const std::string text = SceneText(1000);
    for (auto _ : state) {
        io::Value v = io::ParseJson(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetLabel("parse only");
}
BENCHMARK(BM_ParseScene1000x3)->Unit(benchmark::kMillisecond);

// One object of n members: time per member must stay flat as n grows.
void BM_ParseWideObject(benchmark::State& state) {
    // For n = 3 this gives {"m0": 0, "m1": 1, "m2": 2}: all names differ, so no member replaces
    // another.
    std::string text = "{";
    for (std::int64_t i = 0; i < state.range(0); ++i)
        text += (i ? ", \"m" : "\"m") + std::to_string(i) + "\": " + std::to_string(i);
    text += "}";
    for (auto _ : state) {
        io::Value v = io::ParseJson(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseWideObject)->RangeMultiplier(8)->Range(1 << 10, 1 << 18)->Complexity()->Unit(benchmark::kMillisecond);

// One object of n children and n/2 references to them by name ("@p/C17"): near-linear in n.
void BM_LoadReferencesIntoWideObject(benchmark::State& state) {
    Register();
    const auto n = static_cast<int>(state.range(0));
    std::string text = R"({"objects": [{"id": "p", "name": "P"})";
    for (int i = 0; i < n; ++i) text += fmt::format(R"(, {{"id": "c{}", "name": "C{}", "parent": "p"}})", i, i);
    // The references run backwards through the children: for n = 1024 they name C1023, C1021, down
    // to C1. A lookup that walked the children from the first would make the time grow with the
    // square of n.
    for (int i = 0; i < n; i += 2)
        text += fmt::format(R"(, {{"id": "r{}", "components": [{{"type": "Link", "_owner": "@p/C{}"}}]}})", i, n - 1 - i);
    text += "]}";
    Engine e(Quiet());
    Engine::Scope scope(e);
    e.SetBuildList({SceneEntry{"Bench", [&] { io::LoadSceneText(text, "bench.json", "."); }}});
    for (auto _ : state) {
        if (!e.LoadSceneNow(0)) state.SkipWithError("the scene did not load");
        e.Frame();
    }
    state.SetComplexityN(n);
}
// Sizes 1,024, 4,096 and 16,384, all even, so n - 1 - i stays within the children's numbers.
BENCHMARK(BM_LoadReferencesIntoWideObject)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tf::engine

BENCHMARK_MAIN();
