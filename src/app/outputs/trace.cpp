/*
 * Turns each event into one line of JSON text, stamped from the engine's frame counter and clock,
 * and hands it to an output file that Close commits.
 */
#include "app/outputs/trace.h"

#include <cmath>

#include <fmt/format.h>

#include "platform/core/engine.h"

namespace tf::app {

TraceWriter::TraceWriter(const std::filesystem::path& file, const engine::Engine& engine)
    : _out(file), _engine(engine) {}

void TraceWriter::Write(std::string_view event, const nlohmann::json& fields) {
    std::string line =
        fmt::format(R"({{"frame":{},"time":{},"event":{})", _engine.FrameCount(),
                    nlohmann::json(std::round(_engine.Now() * 1000.0) / 1000.0).dump(),  // to the millisecond
                    nlohmann::json(std::string(event)).dump());
    // Keys go through dump() as well, so a quote or backslash in one comes out escaped.
    for (const auto& [key, value] : fields.items())
        line += fmt::format(",{}:{}", nlohmann::json(key).dump(), value.dump());
    line += "}\n";
    _out.Stream() << line;
}

void TraceWriter::Close() {
    _out.Commit();
}

}  // namespace tf::app
