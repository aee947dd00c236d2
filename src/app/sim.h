#pragma once
#include <cstdint>
#include <string>

namespace tf::app {

struct SimOptions {
    double seconds = 60.0;
    std::uint64_t seed = 1;
    std::string assets;  // the assets folder; empty: the source tree's
};

struct SimResult {
    std::int64_t frames = 0;
    double gameSeconds = 0.0;
    double wallSeconds = 0.0;
};

// Runs the first scene of the build list headless at exactly 1/60 s per frame. Throws
// engine::io::LoadError when the build list cannot be read.
SimResult RunSim(const SimOptions& options);

}  // namespace tf::app
