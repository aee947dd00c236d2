/*
 * Splits log messages over two streams by level and draws a progress line that can share the
 * terminal with them. Both sinks are one class with a flag for the side it prints, and they share
 * a LineContext that supplies the time stamp and a callback run before each printed line.
 * ProgressLine limits its own redraws by frame number and wall time, and remembers whether it has
 * anything to erase.
 */
#include "app/output.h"

#include <array>
#include <chrono>
#include <utility>

#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

namespace tf::app {

namespace {
class StampedSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    StampedSink(std::FILE* stream, std::shared_ptr<LineContext> context, bool problems)
        : _stream(stream), _context(std::move(context)), _problems(problems) {}

protected:
    // base_sink calls this with its mutex held, so lines of one sink do not interleave. A warning
    // at 12.5 s of game time prints as "[   12.500] warning: ...".
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const bool problem = msg.level >= spdlog::level::warn;
        if (problem != _problems || msg.level == spdlog::level::off) return;
        if (_context && _context->beforeLine) _context->beforeLine();
        const double now = _context && _context->clock ? _context->clock() : 0.0;
        const char* tag = msg.level >= spdlog::level::err ? "error: " : problem ? "warning: " : "";
        // The payload is a view with no terminating zero, so its length must be passed.
        std::fprintf(_stream, "[%9.3f] %s%.*s\n", now, tag, static_cast<int>(msg.payload.size()),
                     msg.payload.data());
        std::fflush(_stream);
    }
    void flush_() override { std::fflush(_stream); }

private:
    std::FILE* _stream;
    std::shared_ptr<LineContext> _context;
    bool _problems;
};

double WallSeconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}
}  // namespace

spdlog::sink_ptr MakeTimelineSink(std::FILE* out, std::shared_ptr<LineContext> context) {
    return std::make_shared<StampedSink>(out, std::move(context), false);
}

spdlog::sink_ptr MakeProblemSink(std::FILE* err, std::shared_ptr<LineContext> context) {
    return std::make_shared<StampedSink>(err, std::move(context), true);
}

// Names match exactly, case included; `level` is left untouched when none does.
bool ParseLogLevel(const std::string& name, spdlog::level::level_enum& level) {
    static constexpr std::array<std::pair<const char*, spdlog::level::level_enum>, 6> kLevels{{
        {"trace", spdlog::level::trace},
        {"debug", spdlog::level::debug},
        {"info", spdlog::level::info},
        {"warning", spdlog::level::warn},
        {"error", spdlog::level::err},
        {"off", spdlog::level::off},
    }};
    for (const auto& [n, l] : kLevels)
        if (name == n) {
            level = l;
            return true;
        }
    return false;
}

std::FILE* ProgressStream() {
    return ::isatty(STDERR_FILENO) ? stderr : nullptr;
}

ProgressLine::ProgressLine(std::FILE* stream, double delaySeconds)
    : _stream(stream), _delay(delaySeconds), _started(WallSeconds()) {}

ProgressLine::~ProgressLine() {
    Clear();
}

void ProgressLine::Update(std::int64_t frame, std::int64_t frames, double gameSeconds) {
    if (!_stream) return;
    // Reading the clock every frame would cost more than some frames; every 64th is plenty.
    if ((frame & 63) != 0 && frame != frames) return;
    const double now = WallSeconds();
    const double elapsed = now - _started;
    // A negative `_lastDraw` means nothing has been drawn yet, so the first draw waits only for
    // the delay.
    if (elapsed < _delay || (_lastDraw >= 0.0 && now - _lastDraw < 0.1)) return;
    _lastDraw = now;
    const double share = frames > 0 ? static_cast<double>(frame) / static_cast<double>(frames) : 1.0;
    // Assumes the rest runs at the average pace so far: 10 s for a quarter of the frames leaves 10
    // * 0.75 / 0.25 = 30 s.
    const double left = share > 0.0 ? elapsed * (1.0 - share) / share : 0.0;
    // Return to column one and erase to the end, so a shorter text leaves no remains of a longer
    // one.
    std::fprintf(_stream, "\r\033[K%5.1f%%  game %.1f s  frame %lld of %lld  %.0f s left", share * 100.0,
                 gameSeconds, static_cast<long long>(frame), static_cast<long long>(frames), left);
    std::fflush(_stream);
    _shown = true;
}

void ProgressLine::Clear() {
    // `_shown` is set only after a draw, so this also keeps a null stream from being written to.
    if (!_shown) return;
    std::fprintf(_stream, "\r\033[K");
    std::fflush(_stream);
    _shown = false;
}

}  // namespace tf::app
