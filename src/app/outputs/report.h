#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/outputs/summary.h"

namespace tf::engine {
class Engine;
}

namespace tf::app {

struct SimOptions;
class OutputFile;

// Gathers a run's report while it plays: per level, its result, duration, captures per team, each team's
// points once a game second and the events; written as one JSON document (schema in the README).
class RunReport {
public:
    explicit RunReport(const SimOptions& options);

    // Each event the timeline tells.
    void OnEvent(engine::Engine& engine, std::string_view event, const nlohmann::json& fields);
    // Right after the boot and after every frame: notices a change of level and samples the points on
    // each whole game second.
    void AfterFrame(engine::Engine& engine);
    // The document; `summary` completes the last level (its buildings, its result as the summary says).
    nlohmann::ordered_json Finish(const MatchSummary& summary, std::int64_t frames, double gameSeconds) const;
    // Writes and commits `file`; throws std::runtime_error naming the file when it cannot be written.
    static void Write(OutputFile& file, const nlohmann::ordered_json& document);

private:
    struct Level {
        const void* loaded = nullptr;  // the scene as loaded: a retry loads the same one anew
        std::string scene;
        int attempt = 1;  // of this scene in the run
        double start = 0.0;
        double end = -1.0;  // the game time of the match's end; negative: undecided
        nlohmann::ordered_json result = nullptr;
        std::vector<std::string> teams;  // in the order first sampled
        std::vector<std::string> colours;  // "#rrggbb" per team, as first sampled; empty: not known
        std::vector<double> times;
        std::vector<std::vector<double>> points;  // per team, aligned with `times` (null-filled by JSON)
        std::vector<std::vector<int>> held;       // per team, buildings held at each of `times`
        // Each building's holders: the first seen (from `since`) and every change of hands after it.
        struct Track {
            std::string building;
            double since = 0.0;
            std::string first;
            std::vector<std::pair<double, std::string>> changes;  // game time, the new holder
        };
        std::vector<Track> buildings;
        nlohmann::ordered_json events = nlohmann::ordered_json::array();
    };
    Level& Current(engine::Engine& engine);
    static Level::Track& TrackOf(Level& level, const std::string& building, double now, const std::string& holder);

    nlohmann::ordered_json _run;
    std::vector<Level> _levels;
};

}  // namespace tf::app
