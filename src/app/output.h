#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <spdlog/common.h>

namespace tf::app {

// What the runner's sinks share with the run: the game time for the stamps (zero until the engine
// exists) and what must happen before a timeline line (the progress line steps aside).
struct LineContext {
    std::function<double()> clock;
    std::function<void()> beforeLine;
};

// The runner's two streams: the timeline (information and below) on `out`, flushed after every line so
// that a pipe sees each line as it happens; warnings and errors on `err`. Each line carries the game time.
spdlog::sink_ptr MakeTimelineSink(std::FILE* out, std::shared_ptr<LineContext> context);
spdlog::sink_ptr MakeProblemSink(std::FILE* err, std::shared_ptr<LineContext> context);

// "trace", "debug", "info", "warning", "error", "off": the names `--log-level` takes.
bool ParseLogLevel(const std::string& name, spdlog::level::level_enum& level);

// A one-line progress report on a terminal, redrawn in place at most ten times a second; it appears only
// once the run has taken longer than `delaySeconds` of wall time, so short runs print nothing. Reads the
// wall clock, which only ever decides what is drawn, never what the game does.
class ProgressLine {
public:
    // `stream` null: never shown.
    ProgressLine(std::FILE* stream, double delaySeconds = 1.5);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Cheap between redraws: called once per frame.
    void Update(std::int64_t frame, std::int64_t frames, double gameSeconds);
    // Erases the line (before the run's other output, and at the end).
    void Clear();

private:
    std::FILE* _stream;
    double _delay;
    double _started;
    double _lastDraw = -1.0;
    bool _shown = false;
};

// Standard error when it is a terminal, else null: the stream a progress line belongs on.
std::FILE* ProgressStream();

}  // namespace tf::app
