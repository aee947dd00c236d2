/*
 * Builds an engine with a seed and a null log sink, then runs test scenes through a one-entry
 * build list.
 */
#include "support/test_engine.h"

#include <cstdlib>

#include <spdlog/sinks/null_sink.h>

namespace tf::test {

namespace {
engine::EngineOptions Quiet(std::uint64_t seed) {
    engine::EngineOptions o;
    o.seed = seed;
    o.logSinks.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
    return o;
}
}  // namespace

// Relies on member order: the engine exists before the scope and log capture that take it, and
// outlives both.
TestEngine::TestEngine(std::uint64_t seed)
    : _engine(Quiet(seed)), _scope(_engine), _log(std::make_unique<engine::LogCapture>(_engine)) {}

void TestEngine::LoadScene(std::function<void()> build, std::string name) {
    _engine.SetBuildList({engine::SceneEntry{std::move(name), std::move(build)}});
    // Index 0 is the entry just set.
    _engine.LoadSceneNow(0);
}

std::string SourceDir() {
    const char* d = std::getenv("TF_SOURCE_DIR");
    // Unset means the working directory; a set but empty value is kept.
    return d ? d : ".";
}

}  // namespace tf::test
