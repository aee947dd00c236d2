/*
 * Formats game events as JSON text and appends them to a file that stays open for the writer's
 * whole life. Write stamps each line with the engine's current frame and time, so the engine must
 * outlive the writer. Writes are not checked one by one: a stream error sticks and surfaces in
 * Close, which should end every run.
 */
#include "app/trace.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/core/engine.h"

namespace tf::app {

namespace {
std::runtime_error CannotWrite(const std::filesystem::path& path, int error) {
    return std::runtime_error(fmt::format("{}: cannot be written: {}", path.string(), std::strerror(error)));
}
}  // namespace

TraceWriter::TraceWriter(const std::filesystem::path& file, const engine::Engine& engine)
    : _path(file), _out(file, std::ios::binary | std::ios::trunc), _engine(engine) {
    if (!_out) throw CannotWrite(_path, errno);
}

void TraceWriter::Write(std::string_view event, const nlohmann::json& fields) {
    // The doubled brace is fmt's escape for one opening brace; its partner is appended after the
    // fields.
    std::string line =
        fmt::format(R"({{"frame":{},"time":{},"event":{})", _engine.FrameCount(),
                    nlohmann::json(_engine.Now()).dump(), nlohmann::json(std::string(event)).dump());
    // Keys come in the order the json object holds them, which is alphabetical for nlohmann's
    // default type. Null fields add nothing.
    for (const auto& [key, value] : fields.items())
        line += fmt::format(",{}:{}", nlohmann::json(key).dump(), value.dump());
    line += "}\n";
    _out << line;
}

void TraceWriter::Close() {
    // Buffered lines may reach the disk only here, so the flush has to come before the test.
    _out.flush();
    if (!_out) throw CannotWrite(_path, errno);
    _out.close();
}

}  // namespace tf::app
