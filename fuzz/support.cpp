/*
 * Gives the fuzz targets their shared set-up and turns a failed check into an abort, which the
 * fuzzer records as a crash.
 */
#include "support.h"

#include <cstdio>
#include <cstdlib>

#include <spdlog/sinks/null_sink.h>

#include "app/run/scenes.h"
#include "app/run/types.h"
#include "platform/ai/tree.h"
#include "platform/render/assets.h"

namespace tf::fuzz {

void Init() {
    // The fuzzer calls its target many times in one process; a static's initialiser runs only on
    // the first.
    static const bool done = [] {
        app::RegisterAllTypes();
        return true;
    }();
    (void)done;
}

const std::filesystem::path& Assets() {
    static const std::filesystem::path dir = TF_FUZZ_ASSETS_DIR;
    return dir;
}

engine::EngineOptions QuietOptions() {
    engine::EngineOptions o;
    o.seed = 1;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    return o;
}

void UseAssets(engine::Engine& e) {
    e.Get<engine::RenderAssets>().SetDirectory(Assets());
    e.Get<engine::TreeLibrary>().SetRoot(Assets() / "trees");
}

void Broken(const char* what, std::string_view detail) {
    // The view need not end in a null byte, so its size bounds the print.
    std::fprintf(stderr, "broken property: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

}  // namespace tf::fuzz
