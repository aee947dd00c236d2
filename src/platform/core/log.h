/*
 * Formats log messages and hands them on by severity, and declares a capture that collects written
 * lines for later inspection. Each template in Log builds the complete text first and then passes
 * it to detail::LogWrite with its fixed spdlog level. A LogCapture is tied to one Engine and
 * shares ownership of its sink, which is what the query methods read from.
 */
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <spdlog/common.h>
#include <spdlog/sinks/base_sink.h>

namespace tf::engine {

class Engine;

namespace detail {
void LogWrite(spdlog::level::level_enum level, std::string_view message);
}

// The engine's log: the current engine's logger "tf", else a process-wide one.
namespace Log {
// The text is built before LogWrite sees the level, so arguments are evaluated and formatted
// whatever happens to the message afterwards.
template <class... A>
void Debug(fmt::format_string<A...> f, A&&... args) {
    detail::LogWrite(spdlog::level::debug, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void Info(fmt::format_string<A...> f, A&&... args) {
    detail::LogWrite(spdlog::level::info, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void Warning(fmt::format_string<A...> f, A&&... args) {
    detail::LogWrite(spdlog::level::warn, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void Error(fmt::format_string<A...> f, A&&... args) {
    detail::LogWrite(spdlog::level::err, fmt::format(f, std::forward<A>(args)...));
}
}  // namespace Log

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
};

// Keeps every line written while it is installed on an engine's logger (tests, the runner's timeline).
class LogCapture {
public:
    explicit LogCapture(Engine& engine);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> Lines() const;
    std::vector<std::string> Texts(spdlog::level::level_enum minLevel = spdlog::level::trace) const;
    bool Contains(std::string_view fragment) const;
    std::size_t Count(std::string_view fragment) const;
    void Clear();

private:
    class Sink;
    Engine& _engine;
    // A shared_ptr can hold the still incomplete Sink, so its definition can stay out of this
    // header.
    std::shared_ptr<Sink> _sink;
};

}  // namespace tf::engine
