/*
 * Carries a run's output: stamped log lines, a progress line on a terminal, and files that appear
 * only when complete. The two sinks split messages by level and share a LineContext, whose hook
 * runs before a line is printed so that the progress line can be cleared first. An OutputFile is
 * opened by its constructor, filled through Stream() and finished by Commit(); destroying it
 * without a commit discards a regular file's new content.
 */
#include "app/outputs/output.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tf::app {

namespace {
// base_sink holds its mutex while sink_it_ runs, so lines from several threads do not mix. The
// context's callbacks run under that lock and must not log to the same sink.
class StampedSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    StampedSink(std::FILE* stream, std::shared_ptr<LineContext> context, bool problems)
        : _stream(stream), _context(std::move(context)), _problems(problems) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const bool problem = msg.level >= spdlog::level::warn;
        // With both sinks on one logger each message is printed by exactly one of them. The test
        // comes before the hook, so the other sink's messages do not disturb the progress line.
        if (problem != _problems || msg.level == spdlog::level::off) return;
        if (_context && _context->beforeLine) _context->beforeLine();
        const double now = _context && _context->clock ? _context->clock() : 0.0;
        const char* tag = msg.level >= spdlog::level::err ? "error: " : problem ? "warning: " : "";
        // The payload is not null-terminated, hence the explicit length. A warning at 12.5 s
        // starts "[   12.500] warning: ".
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

// A steady clock does not jump when the system time is set; only differences between two readings
// mean anything.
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

bool ParseLogLevel(const std::string& name, spdlog::level::level_enum& level) {
    static constexpr std::array<std::pair<const char*, spdlog::level::level_enum>, 6> kLevels{{
        {"trace", spdlog::level::trace},
        {"debug", spdlog::level::debug},
        {"info", spdlog::level::info},
        {"warning", spdlog::level::warn},
        {"error", spdlog::level::err},
        {"off", spdlog::level::off},
    }};
    // Names must match exactly, case included; on no match `level` keeps its value.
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
    // A negative _lastDraw means nothing was drawn yet, so the first draw waits only for the
    // delay.
    if (elapsed < _delay || (_lastDraw >= 0.0 && now - _lastDraw < 0.1)) return;
    _lastDraw = now;
    const double share = frames > 0 ? static_cast<double>(frame) / static_cast<double>(frames) : 1.0;
    // Assumes the rest runs at the average pace so far: 25 % done after 10 s gives 10 × 0.75 /
    // 0.25 = 30 s left.
    const double left = share > 0.0 ? elapsed * (1.0 - share) / share : 0.0;
    // Returns to the line's start and erases it, so a shorter text leaves no remains; no newline,
    // so the next draw lands on the same line.
    std::fprintf(_stream, "\r\033[K%5.1f%%  game %.1f s  frame %lld of %lld  %.0f s left", share * 100.0,
                 gameSeconds, static_cast<long long>(frame), static_cast<long long>(frames), left);
    std::fflush(_stream);
    _shown = true;
}

// Does nothing when no line is shown, so it can be called before every log line and again from the
// destructor.
void ProgressLine::Clear() {
    if (!_shown) return;
    std::fprintf(_stream, "\r\033[K");
    std::fflush(_stream);
    _shown = false;
}

namespace {
std::runtime_error CannotWrite(const std::filesystem::path& path, const std::string& why) {
    return std::runtime_error(fmt::format("{}: cannot be written: {}", path.string(), why));
}
}  // namespace

OutputFile::OutputFile(std::filesystem::path path) : _path(std::move(path)) {
    if (_path == "-") {
        _toStdout = true;
        _stdout = &std::cout;
        return;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    // Follows links, and with the error code a missing file is reported in the status instead of
    // thrown.
    const fs::file_status status = fs::status(_path, ec);
    if (fs::is_directory(status)) throw CannotWrite(_path, "it is a folder");
    // A file kept read-only is not replaced behind its owner's back.
    if (fs::exists(status) && ::access(_path.c_str(), W_OK) != 0) throw CannotWrite(_path, std::strerror(errno));
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        // A device or a pipe (/dev/null, a FIFO a reader waits on) is written as it is: a rename would put a
        // plain file in its place.
        _out.open(_path, std::ios::binary);
        if (!_out) throw CannotWrite(_path, std::strerror(errno));
        _direct = true;
        return;
    }
    // Through a link, the file it leads to is replaced, not the link.
    _target = fs::is_symlink(fs::symlink_status(_path, ec)) ? fs::canonical(_path, ec) : _path;
    // canonical() returns an empty path on failure, as for a link whose file does not exist.
    if (_target.empty()) throw CannotWrite(_path, "the link leads nowhere");
    // The temporary must share the target's folder, because a rename cannot cross file systems.
    const fs::path folder = _target.has_parent_path() ? _target.parent_path() : fs::path(".");
    std::string name = (folder / ("." + _target.filename().string() + ".XXXXXX")).string();
    // Replaces the X's in `name` with the name it chose and creates the file readable by its owner
    // only, hence the mode set below.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw CannotWrite(_path, std::strerror(errno));
    // The file as a plain open would make it: the old file's mode, else what the umask leaves.
    mode_t mode = 0;
    if (struct stat old{}; ::stat(_target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
        // a new file mode 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    ::close(fd);
    _temporary = name;
    _out.open(_temporary, std::ios::binary | std::ios::trunc);
    if (!_out) {
        // Saved first, since remove() may change errno. The temporary is removed here because a
        // constructor that throws gets no destructor call.
        const int error = errno;
        fs::remove(_temporary, ec);
        throw CannotWrite(_path, std::strerror(error));
    }
}

OutputFile::~OutputFile() {
    // In these cases there is no temporary left to remove. After a failed Commit _committed is
    // still false, so the temporary goes here.
    if (_toStdout || _committed || _direct) return;
    _out.close();
    std::error_code ec;
    std::filesystem::remove(_temporary, ec);
}

void OutputFile::Commit() {
    if (_committed) return;
    Stream().flush();
    if (_toStdout) {
        // Both the C++ stream and C's own buffer have to reach standard output.
        if (!*_stdout || std::fflush(stdout) != 0) throw CannotWrite("standard output", std::strerror(errno));
        _committed = true;
        return;
    }
    _out.close();
    // Checked after close, which writes the last buffered bytes; earlier write errors also remain
    // in the stream's state. A truncated file is thus never renamed into place. EIO stands in when
    // errno holds nothing.
    if (!_out) throw CannotWrite(_path, std::strerror(errno ? errno : EIO));
    if (_direct) {
        _committed = true;
        return;
    }
    std::error_code ec;
    std::filesystem::rename(_temporary, _target, ec);
    if (ec) throw CannotWrite(_path, ec.message());
    _committed = true;
}

}  // namespace tf::app
