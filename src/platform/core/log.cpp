/*
 * Routes messages to the current engine's logger, or to a process-wide stderr logger when there is
 * none, and records lines for later inspection. A capture hangs its own sink on an engine's
 * logger, and its queries work on a copy taken under the sink's lock, so results stay valid while
 * logging continues.
 */
#include "platform/core/log.h"

#include <algorithm>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "platform/core/engine.h"

namespace tf::engine {

namespace detail {
void LogWrite(spdlog::level::level_enum level, std::string_view message) {
    if (Engine* e = Engine::Current()) {
        e->Logger().log(level, message);
        return;
    }
    static std::shared_ptr<spdlog::logger> fallback = [] {
        auto l = std::make_shared<spdlog::logger>("tf", std::make_shared<spdlog::sinks::stderr_sink_mt>());
        l->set_pattern("[%l] %v");
        return l;
    }();
    fallback->log(level, message);
}
}  // namespace detail

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> Snapshot() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

protected:
    // The base sink already holds mutex_ here, so it must not be locked again. The payload is only
    // a view into the message, hence the copy into a string.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<LogLine> lines_;
};

LogCapture::LogCapture(Engine& engine) : _engine(engine), _sink(std::make_shared<Sink>()) {
    _engine.Logger().sinks().push_back(_sink);
}

// The engine must outlive the capture, because its logger is reached again here.
LogCapture::~LogCapture() {
    auto& sinks = _engine.Logger().sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), _sink), sinks.end());
}

std::vector<LogLine> LogCapture::Lines() const { return _sink->Snapshot(); }

std::vector<std::string> LogCapture::Texts(spdlog::level::level_enum minLevel) const {
    std::vector<std::string> out;
    for (auto& l : _sink->Snapshot())
        if (l.level >= minLevel) out.push_back(l.text);
    return out;
}

bool LogCapture::Contains(std::string_view fragment) const { return Count(fragment) > 0; }

// Counts lines, not occurrences: a line holding the fragment twice adds one.
std::size_t LogCapture::Count(std::string_view fragment) const {
    std::size_t n = 0;
    for (auto& l : _sink->Snapshot())
        if (l.text.find(fragment) != std::string::npos) ++n;
    return n;
}

void LogCapture::Clear() { _sink->Clear(); }

}  // namespace tf::engine
