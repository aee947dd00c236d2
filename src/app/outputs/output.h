#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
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

// A file a run writes, opened before the run's first frame so that a path that cannot be written is found
// at once: it is written to a temporary file beside it and renamed over it only once complete, so a failed
// or abandoned write leaves what was there before as it was. "-" is standard output; a device or a pipe
// (/dev/null) is written in place; through a link, the file it leads to is replaced.
class OutputFile {
public:
    // Throws std::runtime_error "PATH: cannot be written: WHY" when PATH is a folder or a file that may not
    // be written, or its folder takes no new file.
    explicit OutputFile(std::filesystem::path path);
    ~OutputFile();  // an uncommitted file's temporary is removed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::ostream& Stream() { return _toStdout ? *_stdout : _out; }
    // Flushes and puts the file in place; throws std::runtime_error naming it when that fails (a full disk).
    void Commit();
    const std::filesystem::path& Path() const { return _path; }

private:
    std::filesystem::path _path;
    std::filesystem::path _target;     // the file put in place: `_path`, or where its link leads
    std::filesystem::path _temporary;
    std::ofstream _out;
    std::ostream* _stdout = nullptr;
    bool _toStdout = false;
    bool _committed = false;
    bool _direct = false;  // a device or a pipe, written in place
};

}  // namespace tf::app
