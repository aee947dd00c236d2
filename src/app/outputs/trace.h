#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/outputs/output.h"

namespace tf::engine {
class Engine;
}

namespace tf::app {

// Writes every game event of a run as one JSON object per line (JSON Lines): the frame number and game
// time first, then "event" and the event's own fields, e.g.
//   {"frame":738,"time":12.3,"event":"building_captured","building":"Middle","from":"Neutral","to":"Blue"}
// The names and fields are listed in the README and kept stable.
class TraceWriter {
public:
    // Throws std::runtime_error naming the file when it cannot be written. The file takes its place once
    // closed: a run that does not start leaves what was there.
    TraceWriter(const std::filesystem::path& file, const engine::Engine& engine);

    void Write(std::string_view event, const nlohmann::json& fields);
    // Flushes and reports a failed write (a full disk) as std::runtime_error naming the file.
    void Close();

private:
    OutputFile _out;
    const engine::Engine& _engine;
};

}  // namespace tf::app
