/*
 * Plays many seeded matches of one level on worker threads, turns them into statistics, and writes
 * and reads the outcome as text and JSON reports. RunBatch takes its seeds from ShardSeeds, fills
 * one slot per match and hands the finished ones to Tally, which derives the counts, rates and
 * warnings that the Format and Report functions show. ReadBatchReport goes the other way:
 * ReportBuilder passes each match on as it is parsed, FieldReader refuses bad values, and Tally
 * makes the statistics again. Both routes end in Tally, whose rounding to whole frames keeps
 * played and read results equal. A sweep is one batch result per value from ParseSweep.
 */
#include "app/batch/batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/batch/stats.h"
#include "app/run/types.h"

namespace tf::app {

namespace {
using ojson = nlohmann::ordered_json;
// 2: the autopilot's options in snake_case (aim_noise, read_pause), times to the millisecond. Reports of 1
// are still read.
constexpr const char* kSchema = "tetherfront-batch-report/2";
// Accepted when reading, while Document writes kSchema. The options of such a report are kept as
// they stand; its keys are not renamed to the newer ones.
constexpr const char* kSchemaBefore = "tetherfront-batch-report/1";

// Game seconds as the reports write them: to the millisecond.
double Ms(double seconds) {
    // 1.66666… becomes 1.667. The error of at most half a millisecond is far below half a frame,
    // so Tally can find the exact frame again.
    return std::round(seconds * 1000.0) / 1000.0;
}

// The whole text must be the number: from_chars stops at the first character it cannot use, so
// "8x" leaves a rest and is refused, as are "", "+8", " 8" and a value too large for an int. A
// leading minus is accepted, so callers check the range themselves.
std::optional<int> WholeNumber(std::string_view text) {
    int v = 0;
    const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || at != text.data() + text.size()) return std::nullopt;
    return v;
}

// The batch's progress on a terminal, drawn by the thread that waits for the workers.
class ProgressBar {
public:
    explicit ProgressBar(std::FILE* stream) : _stream(stream), _started(Clock::now()) {}
    ~ProgressBar() {
        // Wipes the bar and leaves the cursor at the start of an empty line, so that whatever is
        // printed next does not run into it. Nothing is written when no bar was drawn.
        if (_shown) std::fprintf(_stream, "\r\033[K");
        if (_shown) std::fflush(_stream);
    }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Draw(int done, int total) {
        // A null stream means no progress is wanted; _shown then stays false and the destructor is
        // silent too.
        if (!_stream) return;
        const double elapsed = std::chrono::duration<double>(Clock::now() - _started).count();
        // The carriage return and erase come first, so a shorter text leaves no remains of the
        // longer one before it. There is no newline, hence the explicit flush.
        std::fprintf(_stream, "\r\033[K%s", FormatBatchProgress(done, total, elapsed, Columns()).c_str());
        std::fflush(_stream);
        _shown = true;
    }

private:
    using Clock = std::chrono::steady_clock;  // only ever decides what is drawn
    static int Columns() {
        const char* c = std::getenv("COLUMNS");
        const std::optional<int> n = c ? WholeNumber(c) : std::nullopt;
        // One column less than the terminal has, because filling the last one can wrap the line
        // and the carriage return would then clear only part of it: COLUMNS=120 gives 119. An
        // unset, unreadable or very small value falls back to 79.
        return n && *n >= 20 ? *n - 1 : 79;
    }
    std::FILE* _stream;
    Clock::time_point _started;
    bool _shown = false;
};

// An option that was not given is an empty string in the settings and null in the report.
ojson OrNull(const std::string& s) {
    return s.empty() ? ojson(nullptr) : ojson(s);
}

ojson MatchJson(std::uint64_t seed, const MatchSummary& m) {
    ojson teams = ojson::array();
    for (const MatchSummary::TeamResult& t : m.teams)
        teams.push_back({{"name", t.team}, {"captures", t.captures}, {"eliminated", t.eliminated}});
    // The scene and length are written even for an undecided match, but its winner and player_won
    // are null rather than empty or false. ReadMatchOf insists on the same pairing, so the two
    // must change together.
    return {{"seed", seed},
            {"scene", m.scene},
            {"result",
             {{"decided", m.decided},
              {"winner", m.decided ? ojson(m.winner) : ojson(nullptr)},
              {"player_won", m.decided ? ojson(m.playerWon) : ojson(nullptr)}}},
            {"length", Ms(m.length)},
            {"teams", std::move(teams)}};
}

// Two bounds in the order low, high. The explicit array call keeps the pair a JSON list.
ojson IntervalJson(std::int64_t k, std::int64_t n) {
    const Interval i = WilsonInterval(k, n);
    return ojson::array({i.low, i.high});
}

// Needs a result that Tally has filled, since the counts, rates and warnings are copied from it.
// The shares are of all matches, undecided ones included, so the teams' shares need not add up to
// 1.
ojson Statistics(const BatchResult& r) {
    const auto n = static_cast<std::int64_t>(r.matches.size());
    ojson captures = ojson::object(), perMatch = ojson::object(), wins = ojson::object();
    // The names come sorted and unique from the maps: appended, not looked up (an ordered object's
    // lookup walks its members, which made a report of many teams quadratic).
    auto& c = captures.get_ref<ojson::object_t&>();
    // These references point into the objects made above and append to their storage directly,
    // without a check for duplicates. That holds only because the team names are map keys.
    auto& p = perMatch.get_ref<ojson::object_t&>();
    c.reserve(r.captures.size());
    p.reserve(r.captures.size());
    for (const auto& [team, k] : r.captures) {
        c.emplace_back(team, k);
        // With no matches the averages are written as 0, since a division by zero would give a
        // value JSON cannot hold.
        p.emplace_back(team, r.matches.empty() ? 0.0 : static_cast<double>(k) / static_cast<double>(r.matches.size()));
    }
    auto& w = wins.get_ref<ojson::object_t&>();
    w.reserve(r.wins.size());
    for (const auto& [team, k] : r.wins)
        w.emplace_back(team, ojson{{"count", k},
                                   {"share", n ? static_cast<double>(k) / static_cast<double>(n) : 0.0},
                                   {"interval", IntervalJson(k, n)}});
    return {{"matches", r.matches.size()},
            {"win_rate", r.winRate},
            {"win_rate_interval", IntervalJson(r.playerWins, n)},
            {"player_wins", r.playerWins},
            {"undecided", r.undecided},
            {"wins", std::move(wins)},
            {"distinct_outcomes", r.distinctOutcomes},
            {"commonest_outcome",
             r.commonestCount ? ojson{{"winner", OrNull(r.commonestWinner)},
                                      {"length", Ms(r.commonestLength)},
                                      {"count", r.commonestCount}}
                              : ojson(nullptr)},
            {"warnings", r.warnings},
            {"median_length", Ms(r.medianLength)},
            {"p90_length", Ms(r.p90Length)},
            {"captures", std::move(captures)},
            {"captures_per_match", std::move(perMatch)}};
}

// The one place where a report's layout is set, shared by played batches and by those made from a
// report head. The schema is written ahead of the matches, so a reader that stops at a bad match
// has already seen what kind of document it is. The batch's seed and count describe the whole
// batch even when the matches are one shard's.
ojson Document(const ojson& options, std::uint64_t batchSeed, int batchMatches, const std::optional<Shard>& shard,
               const BatchResult& r) {
    ojson matches = ojson::array();
    for (std::size_t i = 0; i < r.matches.size(); ++i) matches.push_back(MatchJson(r.seeds[i], r.matches[i]));
    return {{"schema", kSchema},
            {"options", options},
            {"batch", {{"seed", batchSeed}, {"matches", batchMatches}}},
            {"shard", shard ? ojson{{"index", shard->index}, {"count", shard->count}} : ojson(nullptr)},
            {"stopped", r.stopSignal != 0},
            {"matches", std::move(matches)},
            {"statistics", Statistics(r)}};
}

// The fields of a report read against their meaning: a value of the wrong kind or out of range is refused
// with its path in the document ("matches[3].teams[0].captures"), never converted.
class FieldReader {
public:
    using Path = std::string;

    // Returns a reference into the object it is given, so the result lives only as long as that
    // document. A missing member and a member of the wrong kind are separate errors: this one
    // reports absence, the typed readers below report kind.
    static const ojson& At(const ojson& object, const char* key, const Path& path) {
        if (!object.is_object()) Refuse(path, object, "an object");
        const auto it = object.find(key);
        if (it == object.end())
            throw std::runtime_error(
                fmt::format("{} has no \"{}\"", path.empty() ? "the report" : path, key));
        return *it;
    }
    // An empty path stands for the report itself, so a top-level member is named "batch" and not
    // ".batch".
    static Path Join(const Path& path, const char* key) { return path.empty() ? key : path + "." + key; }
    static Path Index(const Path& path, std::size_t i) { return fmt::format("{}[{}]", path, i); }

    static const ojson& Object(const ojson& v, const Path& path) {
        if (!v.is_object()) Refuse(path, v, "an object");
        return v;
    }
    static const ojson& List(const ojson& v, const Path& path) {
        if (!v.is_array()) Refuse(path, v, "a list");
        return v;
    }
    static bool Flag(const ojson& v, const Path& path) {
        if (!v.is_boolean()) Refuse(path, v, "true or false");
        return v.get<bool>();
    }
    static std::string Text(const ojson& v, const Path& path) {
        if (!v.is_string()) Refuse(path, v, "a string");
        return v.get<std::string>();
    }
    // A whole number from `least` to `most`, as the writer writes it (no fraction, no exponent).
    static std::uint64_t Whole(const ojson& v, const Path& path, std::uint64_t least, std::uint64_t most,
                               const char* what) {
        // The parser marks a number as unsigned only if it is written without sign, fraction or
        // exponent and fits 64 bits. So 3 passes while 3.0, 3e0 and -3 are refused, and the kind
        // is tested first, before the value is taken for the range.
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() < least || v.get<std::uint64_t>() > most)
            Refuse(path, v, fmt::format("{} (a whole number from {} to {})", what, least, most));
        return v.get<std::uint64_t>();
    }
    static double Seconds(const ojson& v, const Path& path, double most) {
        // Whole numbers are accepted here as well, so a length of 12 needs no decimal point. The
        // finite test keeps infinities and NaN from slipping through the comparisons.
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0.0 ||
            v.get<double>() > most)
            Refuse(path, v, fmt::format("a number of seconds from 0 to {}", most));
        return v.get<double>();
    }

    [[noreturn]] static void Refuse(const Path& path, const ojson& v, const std::string& expected) {
        // Structures are named, not printed, so that a wrong value of great size does not fill the
        // message. Longer scalars are cut to 37 characters and three dots, 40 in all.
        std::string shown = v.is_structured() ? (v.is_object() ? "an object" : "a list") : v.dump();
        if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
        throw std::runtime_error(
            fmt::format("{}: {} is not {}", path.empty() ? "the report" : path, shown, expected));
    }
};

// Builds a report's document from the parser's events. The library's own builders do not serve: its
// ordered objects look each member up among the others (quadratic in a wide object) and its filtered
// parse rescans a list at the end of each of its elements (quadratic in the matches). Here objects are
// held to the few members a report's have, the nesting to a report's depth (copies and comparisons of
// the document recurse), and the statistics are skipped: they are made again from the matches.
class ReportBuilder final : public nlohmann::json_sax<ojson> {
public:
    static constexpr std::size_t kMaxDepth = 16;    // a report nests five levels
    static constexpr std::size_t kMaxMembers = 64;  // a report's objects have at most ten

    // The callback takes ownership of a finished match and returns an error text, or an empty
    // string to go on.
    explicit ReportBuilder(std::function<std::string(ojson&&)> onMatch) : _onMatch(std::move(onMatch)) {}

    // Holds whatever was built so far, also after a failure; ReadBatchReport looks at its schema
    // before it reports the error.
    ojson root;
    std::string error;

    bool null() override { return Add(nullptr); }
    bool boolean(bool v) override { return Add(v); }
    bool number_integer(number_integer_t v) override { return Add(v); }
    bool number_unsigned(number_unsigned_t v) override { return Add(v); }
    bool number_float(number_float_t v, const string_t&) override { return Add(v); }
    bool string(string_t& v) override { return Add(std::move(v)); }
    bool binary(binary_t&) override { return Fail("binary values are not JSON"); }
    bool start_object(std::size_t) override { return Open(ojson::object()); }
    bool start_array(std::size_t) override { return Open(ojson::array()); }
    bool end_object() override { return Close(); }
    bool end_array() override { return Close(); }
    bool key(string_t& k) override {
        // Only the report's own "statistics" is skipped: with one object open the key belongs to
        // the root. The key is not stored, so the document has no such member at all.
        if (_skipped == 0 && _open.size() == 1 && k == "statistics") {
            _skipping = true;
            return true;
        }
        // Keys inside the skipped value must not reach the code below, which would add them to the
        // root object.
        if (_skipping) return true;
        // Set again at each stored key, so that a list called "matches" deeper in the document is
        // not taken for the report's own.
        _matchesNext = _open.size() == 1 && k == "matches";
        ojson& object = *_open.back();
        // The lookup walks the members, which stays cheap because their number is limited just
        // below. Without this check a repeated key would silently replace the earlier value.
        if (object.contains(k)) return Fail(fmt::format("the member \"{}\" appears twice in an object", k));
        if (object.size() >= kMaxMembers)
            return Fail(
                fmt::format("an object of more than {} members, more than a report has", kMaxMembers));
        // The member is made now, as null, and filled by the next value event. The pointer stays
        // good until another member is added to the same object, and that happens only after this
        // value is complete.
        _key = &object[std::move(k)];
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        return Fail(fmt::format("not JSON: {}", e.what()));
    }

private:
    bool Fail(std::string why) {
        // Returning false from an event makes the parser stop, so the first error is the one kept.
        error = std::move(why);
        return false;
    }
    // Where the next value goes: the root, a list's end or the member whose key came last.
    ojson* Place(ojson&& v) {
        // Nothing is open only at the start, so this value is the document itself, be it an object
        // or a bare number.
        if (_open.empty()) {
            root = std::move(v);
            return &root;
        }
        ojson& top = *_open.back();
        if (top.is_array()) {
            // Adding to the list may move its earlier elements, which is harmless: they are
            // complete, so no entry of _open points at them.
            top.push_back(std::move(v));
            return &top.back();
        }
        *_key = std::move(v);
        return _key;
    }
    bool Add(ojson&& v) {
        if (_skipping) {
            // A scalar as the whole value of "statistics" ends the skipping at once. Inside a
            // skipped object or list the count is above 0 and Close ends it instead.
            if (_skipped == 0) _skipping = false;
            return true;
        }
        Place(std::move(v));
        // True for a direct element of the root's "matches" only: the root and that list are the
        // two open levels. A bare number in the list is handed over too, and the reader refuses it
        // with its path.
        return _open.size() == 2 && _open.back() == _matches ? HandOver() : true;
    }
    // The element of "matches" just read goes to the reader, and out of the document.
    bool HandOver() {
        // Moved out and erased before the callback runs, so the document holds at most one match
        // at a time however long the report is.
        ojson match = std::move(_matches->back());
        _matches->erase(_matches->size() - 1);
        if (std::string why = _onMatch(std::move(match)); !why.empty()) return Fail(std::move(why));
        return true;
    }
    bool Open(ojson&& empty) {
        if (_skipping) {  // nothing is kept: any depth is harmless
            ++_skipped;
            return true;
        }
        // Checked before the value is placed: 16 levels may be open and the 17th is refused.
        if (_open.size() >= kMaxDepth)
            return Fail(fmt::format("nested deeper than the {} levels of a report", kMaxDepth));
        // Placed empty and filled in place. Its address stays valid while it is open, because the
        // parent gets no further members or elements until it is closed.
        ojson* placed = Place(std::move(empty));
        if (_open.size() == 1 && _matchesNext && placed->is_array()) _matches = placed;
        _matchesNext = false;
        _open.push_back(placed);
        return true;
    }
    bool Close() {
        if (_skipping) {
            // The count returns to 0 at the bracket that closes the skipped value itself; for
            // {"a": [1]} it goes 1, 2, 1, 0. The next key is then stored as usual.
            if (--_skipped == 0) _skipping = false;
            return true;
        }
        // The finished value leaves the stack first, so that its parent is on top when the test
        // asks whether it was an element of "matches".
        _open.pop_back();
        return _open.size() == 2 && _open.back() == _matches ? HandOver() : true;
    }

    std::function<std::string(ojson&&)> _onMatch;  // each element of "matches"; an error stops the reading
    std::vector<ojson*> _open;                     // the objects and lists being read, outermost first
    ojson* _matches = nullptr;                     // the report's "matches", kept empty
    // The key just read was the root's "matches". Open remembers the value only if it is a list;
    // another kind is left in the document for ReadBatchReport to refuse.
    bool _matchesNext = false;
    // The member waiting for its value; used only while an object is on top of _open.
    ojson* _key = nullptr;
    bool _skipping = false;    // inside the value of "statistics"
    std::size_t _skipped = 0;  // its open objects and lists
};
}  // namespace

// Returns the message for a bad shard and an empty string for a good one. The tests go from form
// to count to index, since the index can only be judged against a valid count: "2/8" passes, "9/8"
// and "0/8" do not.
std::string CheckShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    const auto i = slash == std::string::npos ? std::nullopt : WholeNumber(std::string_view(text).substr(0, slash));
    const auto n = slash == std::string::npos ? std::nullopt : WholeNumber(std::string_view(text).substr(slash + 1));
    if (!i || !n) return fmt::format("\"{}\" is not I/N (the I-th of N shards, e.g. 2/8)", text);
    if (*n < 1) return fmt::format("{}: the number of shards must be at least 1", text);
    if (*i < 1 || *i > *n) return fmt::format("{}: the shard must be one from 1 to {}", text, *n);
    return {};
}

// Reports no error: a part that is not a whole number becomes 1, so "x/4" would be read as 1/4.
// Call it on text that CheckShard has accepted.
Shard ParseShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    return {WholeNumber(std::string_view(text).substr(0, slash)).value_or(1),
            WholeNumber(std::string_view(text).substr(slash + 1)).value_or(1)};
}

// Maps a shard to its first seed and number of matches. The checks come first because the
// arithmetic below relies on them: a count of at least 1 to divide by, and seeds that do not wrap
// past the largest one.
SeedRange ShardSeeds(std::uint64_t seed, int matches, Shard shard) {
    if (shard.count < 1 || shard.index < 1 || shard.index > shard.count)
        throw SimError{fmt::format("--shard {}/{}: the shard must be one from 1 to {}", shard.index, shard.count,
                                   std::max(shard.count, 1)),
                       2};
    if (matches > 0 && shard.count > matches)
        throw SimError{fmt::format("--shard {}/{}: {} shards of {} match{} would leave some with none", shard.index,
                                   shard.count, shard.count, matches, matches == 1 ? "" : "es"),
                       2};
    // Compares the room left above the seed with the matches after the first, so the test itself
    // cannot overflow. The largest seed is still fine for a batch of one match.
    if (matches > 0 && std::numeric_limits<std::uint64_t>::max() - seed < static_cast<std::uint64_t>(matches - 1))
        throw SimError{fmt::format("--matches {} from --seed {} would go past the largest seed, {}", matches, seed,
                                   std::numeric_limits<std::uint64_t>::max()),
                       2};
    // Shard i plays [⌊(i−1)·M/N⌋, ⌊i·M/N⌋): the parts differ by at most one match and tile the range.
    const auto begin = static_cast<std::int64_t>(shard.index - 1) * matches / shard.count;
    // 10 matches in 3 shards end at 3, 6 and 10, which gives 3, 3 and 4 matches. Each end is the
    // next shard's begin by the same formula, so there is neither gap nor overlap. The product is
    // taken in 64 bits because index times matches can exceed an int.
    const auto end = static_cast<std::int64_t>(shard.index) * matches / shard.count;
    return {seed + static_cast<std::uint64_t>(begin), static_cast<int>(end - begin)};
}

// Changes the allocator for the whole process, not just for a batch. With a C library other than
// glibc it does nothing.
void KeepFreedMemoryForBatches() {
#ifdef __GLIBC__
    // Every match allocates and frees the same large buffers (the navigation mesh's voxels, the scene's
    // arrays). Mapped and unmapped anew each time, their page faults queue the threads on the process's
    // one memory map; kept in the threads' arenas, they are reused.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    // Freed memory at the top of the heap is given back to the system only beyond 1 GiB, so the
    // next match finds it still in the process.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

// Plays the shard's matches and returns them in seed order with their statistics. Each worker
// claims an index from a shared counter and writes to that index's slot alone; this thread draws
// the progress, joins the workers and then reads the slots. A failed match does not stop the
// others: its error is thrown after all have ended.
BatchResult RunBatch(const BatchOptions& options) {
    const SeedRange range = ShardSeeds(options.sim.seed, std::max(0, options.matches), options.shard);
    const int n = range.count;
    BatchResult result;
    // All slots exist before the threads start. The vectors are never resized while the threads
    // run, so workers can write to different elements without a lock.
    result.matches.resize(static_cast<std::size_t>(n));
    std::vector<std::optional<SimError>> errors(static_cast<std::size_t>(n));
    std::vector<std::exception_ptr> faults(static_cast<std::size_t>(n));
    std::vector<char> played(static_cast<std::size_t>(n), 0);
    std::optional<StopSignals> stop;
    if (options.stopOnSignals) stop.emplace();
    // Without stopOnSignals this is false throughout, whatever StopSignals holds.
    auto stopAsked = [&stop] { return stop && StopSignals::Asked() != 0; };
    namespace fs = std::filesystem;
    // A scratch folder of its own (two batches of one process, or of two processes, never share one), so
    // that the user's data folder is never made, read nor written.
    std::string scratchName = (fs::temp_directory_path() / "tetherfront_batch_XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    if (!::mkdtemp(scratchName.data()))
        throw SimError{fmt::format("cannot make a scratch folder in {}: {}", fs::temp_directory_path().string(),
                                   std::strerror(errno)),
                       1};
    const fs::path scratch = scratchName;
    std::atomic<int> next{0};
    int done = 0;
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    auto work = [&] {
        // The stop is tested before an index is claimed, so a claimed match is always played to
        // its end or its error. fetch_add gives each index to one worker; those that draw n or
        // more leave the loop.
        for (int i; !stopAsked() && (i = next.fetch_add(1)) < n;) {
            SimOptions o = options.sim;
            // The seed follows from the index and not from the thread, which makes the results
            // independent of the number of jobs.
            o.seed = range.first + static_cast<std::uint64_t>(i);
            // Nothing of a match outlives it: a store on disk would only cost a synced write per change.
            o.dataDir = scratch.string();
            o.dataInMemory = true;
            o.logSinks = {std::make_shared<spdlog::sinks::null_sink_mt>()};
            // The caller's outputs are switched off in this copy: the matches run at the same time
            // and would all write to the same files and terminal.
            o.progress = false;
            o.trace.clear();
            o.report.clear();
            o.chart.clear();
            o.record.clear();
            // Stopping is decided here, between matches. A match that ended itself on a signal
            // would count as finished with a result cut short.
            o.stopOnSignals = false;
            o.untilMatchEnds = true;
            try {
                // No lock is needed: the slot belongs to this index, and the other thread reads it
                // only after the join.
                result.matches[static_cast<std::size_t>(i)] = RunSim(o).summary;
            } catch (const SimError& e) {
                errors[static_cast<std::size_t>(i)] = e;
            } catch (...) {
                // Anything else would end the process from the thread; the caller decides instead.
                faults[static_cast<std::size_t>(i)] = std::current_exception();
            }
            {
                // Reached after a failure as well. Otherwise done would stay below n and the
                // waiting thread would loop for ever.
                std::lock_guard lock(doneMutex);
                ++done;
                played[static_cast<std::size_t>(i)] = 1;
            }
            doneChanged.notify_one();
        }
    };
    RegisterAllTypes();  // before the threads: afterwards each match's registration only finds its types
    {
        // Declared before the threads and therefore destroyed after they are joined. The line is
        // cleared at the end of this block, before an error is thrown or a result returned.
        ProgressBar bar(options.progress);
        // Joined however this block is left (std::jthread would do it, but not every standard library
        // this builds with has it).
        struct Players {
            std::vector<std::thread> list;
            void JoinAll() {
                for (std::thread& t : list)
                    if (t.joinable()) t.join();
                list.clear();
            }
            ~Players() { JoinAll(); }
        } threads;
        // At least one thread and no more than there are matches: 16 jobs for 3 matches start 3.
        // An empty batch starts one that leaves at once.
        for (int j = 0; j < std::clamp(options.jobs, 1, std::max(n, 1)); ++j) threads.list.emplace_back(work);
        // The waiting thread draws; the players never wait for the terminal.
        std::unique_lock lock(doneMutex);
        while (done < n && !stopAsked()) {
            if (options.progress) {
                const int drawn = done;
                // Drawing may block on a slow terminal, so it works on a copy of the count while
                // the workers are free to add to it.
                lock.unlock();
                bar.Draw(drawn, n);
                lock.lock();
            }
            // A timeout too, so that the rate and the time left move while a long match plays.
            doneChanged.wait_for(lock, std::chrono::milliseconds(250), [&] { return done >= n; });
        }
        // Must come before the join: a worker waiting for this mutex could not finish, and both
        // sides would wait for each other.
        lock.unlock();
        threads.JoinAll();  // the matches under way finish
    }
    std::error_code ec;
    // With an error code, so that a folder that cannot be removed does not turn a finished batch
    // into a failure.
    fs::remove_all(scratch, ec);
    // Walked in seed order, so when several matches fail the one reported does not depend on which
    // thread was first.
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (errors[i]) throw *errors[i];
        if (faults[i]) std::rethrow_exception(faults[i]);
    }

    std::vector<MatchSummary> finished;
    for (int i = 0; i < n; ++i)
        if (played[static_cast<std::size_t>(i)]) {
            result.seeds.push_back(range.first + static_cast<std::uint64_t>(i));
            finished.push_back(std::move(result.matches[static_cast<std::size_t>(i)]));
        }
    result.matches = std::move(finished);
    // A signal that came when all matches were already done is not recorded: nothing is missing
    // from the result.
    if (static_cast<int>(result.matches.size()) < n) result.stopSignal = StopSignals::Asked();
    Tally(result);
    return result;
}

// Derives the statistics from result.matches alone. It clears what it fills, so it can be run
// again after matches were added or read. It also changes the matches, rounding their lengths to
// whole frames.
void Tally(BatchResult& result) {
    const std::size_t n = result.matches.size();
    std::vector<double> lengths;
    result.captures.clear();
    result.wins.clear();
    result.warnings.clear();
    result.playerWins = result.undecided = 0;
    // An outcome is the winner and the length to the frame: lengths are whole frames of game time.
    const double fps = engine::EngineOptions{}.targetFrameRate;
    std::map<std::pair<std::string, std::int64_t>, int> outcomes;
    for (MatchSummary& m : result.matches) {
        // To the frame: a length read back from a report (written to the millisecond) is the one played, so
        // a merge's statistics are the whole batch's.
        m.length = static_cast<double>(std::llround(m.length * fps)) / fps;
        result.playerWins += m.decided && m.playerWon;
        result.undecided += !m.decided;
        if (m.decided) ++result.wins[m.winner];
        lengths.push_back(m.length);
        for (const auto& t : m.teams) {
            result.captures[t.team] += t.captures;
            // try_emplace leaves an existing count alone, so a win already counted for the team is
            // not reset.
            result.wins.try_emplace(t.team, 0);  // a team that never won is listed with none
        }
        // An undecided match is filed under an empty winner. The frame number is used as the key
        // because equal integers compare exactly.
        ++outcomes[{m.decided ? m.winner : std::string(), std::llround(m.length * fps)}];
    }
    result.distinctOutcomes = static_cast<int>(outcomes.size());
    result.commonestCount = 0;
    result.commonestWinner.clear();
    result.commonestLength = 0.0;
    // Only a greater count replaces the choice, so a tie goes to the smaller key: an undecided
    // outcome before a named team, then the shorter match.
    for (const auto& [outcome, count] : outcomes)  // the first of the commonest in the map's order
        if (count > result.commonestCount) {
            result.commonestCount = count;
            result.commonestWinner = outcome.first;
            result.commonestLength = static_cast<double>(outcome.second) / fps;
        }
    // More than half, and at least two: 6 of 10 warns, 5 of 10 does not, and a batch of one match
    // has nothing to compare.
    if (result.commonestCount >= 2 && 2 * static_cast<std::size_t>(result.commonestCount) > n &&
        result.commonestWinner.empty())
        result.warnings.push_back(fmt::format(
            "warning: {} of the {} matches are undecided after {:.3f} s: they tell nothing of who wins; give "
            "them more time (--seconds)",
            result.commonestCount, n, result.commonestLength));
    else if (result.commonestCount >= 2 && 2 * static_cast<std::size_t>(result.commonestCount) > n)
        result.warnings.push_back(fmt::format(
            "warning: {} of the {} matches have one outcome ({} after {:.3f} s): the seeds barely change these "
            "matches, so the batch weighs little more than one; vary the autopilot (--skill, --reaction, "
            "--aim-noise) or the level",
            result.commonestCount, n, result.commonestWinner.empty() ? "undecided" : result.commonestWinner + " wins",
            result.commonestLength));
    result.winRate = result.medianLength = result.p90Length = 0.0;
    // Returns with the three figures at 0, since the code below divides by n and indexes the list.
    if (n == 0) return;
    std::sort(lengths.begin(), lengths.end());
    // Undecided matches are in the divisor: 4 wins, 4 losses and 2 undecided give 0.4.
    result.winRate = static_cast<double>(result.playerWins) / static_cast<double>(n);
    const std::size_t mid = n / 2;
    // With 5 lengths the one at index 2, with 4 the mean of those at 1 and 2.
    result.medianLength = n % 2 ? lengths[mid] : (lengths[mid - 1] + lengths[mid]) / 2.0;
    const auto rank = static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(n)));
    // For 10 matches the rank is 9, hence index 8. For 5 it is 4.5 rounded up to 5, the longest
    // match. Ranks count from 1, so 1 is taken off.
    result.p90Length = lengths[std::max<std::size_t>(rank, 1) - 1];
}

// Expects a result that Tally has filled. An empty one is printed with seeds 0..0 and zero shares
// instead of dividing by zero.
std::string FormatBatch(const BatchResult& r) {
    const auto n = static_cast<std::int64_t>(r.matches.size());
    std::string out = fmt::format("matches {}{}, seeds {}..{}\n", r.matches.size(),
                                  r.stopSignal ? " (stopped: the matches that finished)" : "",
                                  r.seeds.empty() ? 0 : r.seeds.front(), r.seeds.empty() ? 0 : r.seeds.back());
    const Interval player = WilsonInterval(r.playerWins, n);
    out += fmt::format("  win rate: {:.1f}% (95% interval {:.1f}-{:.1f}%), {} of {} won by the player's side\n",
                       100.0 * r.winRate, 100.0 * player.low, 100.0 * player.high, r.playerWins, n);
    for (const auto& [team, wins] : r.wins) {
        const Interval i = WilsonInterval(wins, n);
        out += fmt::format("  team {} wins: {} ({:.1f}%, 95% interval {:.1f}-{:.1f}%)\n", team, wins,
                           n ? 100.0 * wins / static_cast<double>(n) : 0.0, 100.0 * i.low, 100.0 * i.high);
    }
    out += fmt::format("  undecided: {}\n", r.undecided);
    if (r.commonestCount > 0)
        out += fmt::format("  distinct outcomes: {} (the commonest, {} after {:.3f} s, in {} of {})\n",
                           r.distinctOutcomes, r.commonestWinner.empty() ? "undecided" : r.commonestWinner + " wins",
                           r.commonestLength, r.commonestCount, n);
    out += fmt::format("  match length: median {:.3f} s, 90th percentile {:.3f} s\n", r.medianLength, r.p90Length);
    for (const auto& [team, captures] : r.captures)
        out += fmt::format("  team {}: {} captures, {:.2f} a match\n", team, captures,
                           r.matches.empty() ? 0.0 : static_cast<double>(captures) / static_cast<double>(r.matches.size()));
    return out;
}

// Builds one line no wider than width: the count, a bar, the rate and the time left. For 30 of 120
// after 60 s the rate is 0.50 and 90 matches remain, so it says 3m00s left; at width 79 the bar
// gets 36 cells, 9 of them filled.
std::string FormatBatchProgress(int done, int total, double elapsedSeconds, int width) {
    const double share = total > 0 ? static_cast<double>(done) / total : 1.0;
    std::string tail;
    // Before the first match is done there is no rate to divide by, so both the rate and the time
    // left are omitted.
    if (done > 0 && elapsedSeconds > 0.0) {
        const double rate = done / elapsedSeconds;
        const double left = (total - done) / rate;
        tail = rate >= 10.0 ? fmt::format(" {:.0f} a second", rate) : fmt::format(" {:.2f} a second", rate);
        if (done < total)
            tail += left >= 3600.0 ? fmt::format(", {}h{:02}m left", static_cast<int>(left / 3600),
                                                 static_cast<int>(std::fmod(left, 3600.0) / 60))
                   : left >= 60.0  ? fmt::format(", {}m{:02}s left", static_cast<int>(left / 60),
                                                static_cast<int>(std::fmod(left, 60.0)))
                                   : fmt::format(", {:.0f} s left", std::ceil(left));
    }
    const std::string head = fmt::format("{}/{} matches ", done, total);
    // The 2 are the brackets. The bar takes what the texts leave, up to 40 cells.
    const int barWidth = std::min(40, width - static_cast<int>(head.size() + tail.size()) - 2);
    // Too narrow for a useful bar: the texts alone, cut to the width.
    if (barWidth < 5) return (head + tail).substr(0, static_cast<std::size_t>(std::max(width, 0)));
    // Rounded down, so the bar is full only when all matches are done.
    const int filled = static_cast<int>(std::floor(share * barWidth));
    return head + '[' + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(barWidth - filled), '.') + ']' + tail;
}

// Records the whole batch's seed and count next to the shard that was played, so a reader can work
// out the shard's seeds. A batch in one piece has a null shard.
ojson BatchReport(const BatchOptions& options, const BatchResult& result) {
    const SimOptions& s = options.sim;
    // Everything that steers a match: shards played with different settings must not merge.
    const ojson autopilot = s.autopilot ? ojson{{"reaction", s.autopilot->reaction},
                                                {"aim_noise", s.autopilot->aimNoise},
                                                {"read_pause", s.autopilot->readPause}}
                                        : ojson();
    ojson o{{"version", TF_VERSION},  {"scene", OrNull(s.scene)}, {"seconds", s.seconds},
            {"date", OrNull(s.date)}, {"input", OrNull(s.input)}, {"autopilot", autopilot}};
    if (!s.sets.empty()) o["set"] = s.sets;  // absent without: such reports merge with those of before
    return Document(o, s.seed, options.matches,
                    options.shard.count > 1 ? std::optional<Shard>(options.shard) : std::nullopt, result);
}

// Splits at the first '=', so a value may contain further ones. The right side is either
// FROM:TO:STEP, expanded into evenly spaced values, or a list divided at commas. The values stay
// text and their order is kept.
Sweep ParseSweep(const std::string& text) {
    const std::size_t equals = text.find('=');
    auto refuse = [&text](const std::string& why) {
        return SimError{fmt::format("--sweep '{}': {}", text, why), 2};
    };
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw refuse("expected OBJECT/Component.field=A,B,C or OBJECT/Component.field=FROM:TO:STEP");
    Sweep sweep;
    sweep.setting = text.substr(0, equals);
    const std::string list = text.substr(equals + 1);
    constexpr std::size_t kMostValues = 1000;
    // FROM:TO:STEP, numbers only; anything else is a list.
    const bool range = list.find(':') != std::string::npos && list.find_first_of("\"[{,@") == std::string::npos;
    if (range) {
        std::vector<double> n;
        std::vector<bool> whole;
        int decimals = 0;  // as many as FROM and STEP are written with: 0.1:0.3:0.1 gives 0.3, not 0.30000000000000004
        bool exponent = false;
        std::size_t from = 0;
        for (int k = 0; k < 3; ++k) {
            // The third part takes all that is left, so in 1:2:3:4 it is "3:4", which is refused
            // as not a number.
            const std::size_t colon = k < 2 ? list.find(':', from) : list.size();
            if (colon == std::string::npos) throw refuse("expected FROM:TO:STEP, three numbers");
            const std::string part = list.substr(from, colon - from);
            double v = 0.0;
            const auto [at, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
            if (part.empty() || ec != std::errc() || at != part.data() + part.size() || !std::isfinite(v))
                throw refuse(fmt::format("\"{}\" is not a number", part));
            n.push_back(v);
            whole.push_back(part.find_first_of(".eE") == std::string::npos);
            exponent = exponent || part.find_first_of("eE") != std::string::npos;
            // TO is not counted because it is a bound and need not be a value: 0:1.00:0.5 gives
            // 0.0, 0.5, 1.0.
            if (const std::size_t dot = part.find('.'); k != 1 && dot != std::string::npos)
                decimals = std::max(decimals, static_cast<int>(part.size() - dot - 1));
            from = colon + 1;
        }
        if (!(n[2] > 0.0)) throw refuse("the step must be more than 0");
        if (n[1] < n[0]) throw refuse("TO must not be less than FROM");
        // (0.3 − 0.1) / 0.1 comes out just under 2, and without the small addition 0.1:0.3:0.1
        // would lose its last value. When TO is not hit the series stops below it: 0:10:4 gives 0,
        // 4 and 8.
        const double count = std::floor((n[1] - n[0]) / n[2] + 1e-9) + 1.0;
        // Compared as a double, before the conversion to int in the loop, which a huge count would
        // overflow.
        if (count > static_cast<double>(kMostValues)) throw refuse(fmt::format("more than {} values", kMostValues));
        // TO plays no part here either: whole FROM and STEP give whole values, printed without a
        // decimal point.
        const bool integers = whole[0] && whole[2];
        for (int i = 0; i < static_cast<int>(count); ++i) {
            const double v = n[0] + i * n[2];  // not summed: no drift over many steps
            sweep.values.push_back(integers   ? fmt::format("{}", std::llround(v))
                                   : exponent ? fmt::format("{}", v)
                                              : fmt::format("{:.{}f}", v, decimals));
        }
        return sweep;
    }
    int depth = 0;
    bool quoted = false;
    std::string value;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        // One comma is supplied past the end, so that the last value is stored by the same branch
        // as the others.
        const char c = i < list.size() ? list[i] : ',';
        if (quoted) {
            if (c == '\\' && i + 1 < list.size()) value += list[i++];
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            // Reached only at a comma outside quotes and brackets: [1,2],[3,4] gives two values,
            // brackets included. Two commas in a row or one at the end leave an empty value, which
            // is refused.
            if (value.empty()) throw refuse("an empty value in the list");
            sweep.values.push_back(value);
            value.clear();
            continue;
        }
        value += c;
    }
    if (sweep.values.size() > kMostValues) throw refuse(fmt::format("more than {} values", kMostValues));
    return sweep;
}

std::string FormatSweep(const Sweep& sweep, const std::vector<SweepRow>& rows) {
    // The teams of all rows in the order they first appear, since a team may be missing from some
    // rows. It fixes the columns for the header and the lines alike.
    std::vector<std::string> teams;
    for (const SweepRow& row : rows)
        for (const auto& [team, wins] : row.result.wins)
            if (std::find(teams.begin(), teams.end(), team) == teams.end()) teams.push_back(team);
    std::string out = fmt::format("sweep {} over {} value{}\n", sweep.setting, rows.size(), rows.size() == 1 ? "" : "s");
    // The length of the heading "value"; longer values widen the column.
    std::size_t width = 5;
    for (const SweepRow& row : rows) width = std::max(width, row.value.size());
    out += fmt::format("  {:<{}}  {:>7}  {:>26}", "value", width, "matches", "player's side wins (95%)");
    for (const std::string& t : teams) out += fmt::format("  {:>14}", t + " wins");
    out += fmt::format("  {:>9}  {:>8}  {:>13}\n", "undecided", "distinct", "median length");
    for (const SweepRow& row : rows) {
        const BatchResult& r = row.result;
        const auto n = static_cast<std::int64_t>(r.matches.size());
        const Interval i = WilsonInterval(r.playerWins, n);
        out += fmt::format("  {:<{}}  {:>7}  {:>26}", row.value, width, n,
                           fmt::format("{:.1f}% ({:.1f}-{:.1f}%)", 100.0 * r.winRate, 100.0 * i.low, 100.0 * i.high));
        for (const std::string& t : teams) {
            const auto it = r.wins.find(t);
            // A team that did not play in this row is shown with 0 wins, so the columns stay
            // aligned.
            const int w = it == r.wins.end() ? 0 : it->second;
            out += fmt::format("  {:>14}", fmt::format("{} ({:.1f}%)", w, n ? 100.0 * w / static_cast<double>(n) : 0.0));
        }
        out += fmt::format("  {:>9}  {:>8}  {:>11.3f} s\n", r.undecided, r.distinctOutcomes, r.medianLength);
    }
    return out;
}

ojson SweepReport(const BatchOptions& options, const Sweep& sweep, const std::vector<SweepRow>& rows, bool stopped) {
    ojson list = ojson::array();
    // Goes by the rows, which may be fewer than the values: row i belongs to value i, so the rows
    // must be in the sweep's order.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A fresh copy for each row. Adding to one shared set of options would give later rows the
        // settings of earlier ones as well.
        BatchOptions o = options;
        o.sim.sets.push_back(sweep.SetOf(i));
        list.push_back({{"value", rows[i].value}, {"report", BatchReport(o, rows[i].result)}});
    }
    return {{"schema", "tetherfront-sweep-report/1"},
            {"sweep", {{"setting", sweep.setting}, {"values", sweep.values}}},
            {"stopped", stopped},
            {"rows", std::move(list)}};
}

// Wraps ReadBatchReport for a file and turns its errors into a SimError that names the command and
// the file.
BatchReportHead ReadBatchReportFile(const std::filesystem::path& path, BatchResult& result, std::string_view command) {
    const std::string file = path.string();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SimError{fmt::format("{}: cannot read {}", command, file), 1};
    std::error_code ec;
    // Refused before it is read: a report's document takes several times its size in memory.
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > kMaxBatchReportBytes)
        throw SimError{fmt::format("{}: {}: {} bytes, more than the limit of {} MiB for a report", command, file,
                                   size, kMaxBatchReportBytes >> 20),
                       1};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw SimError{fmt::format("{}: cannot read {}", command, file), 1};
    try {
        return ReadBatchReport(text.str(), result);
    } catch (const ojson::parse_error& e) {
        throw SimError{fmt::format("{}: {}: not JSON: {}", command, file, e.what()), 1};
    } catch (const std::exception& e) {
        throw SimError{fmt::format("{}: {}: {}", command, file, e.what()), 1};
    }
}

// For a report built from a head and its matches, not from the options of a run. It covers the
// batch as a whole, so the shard is null.
ojson BatchReport(const BatchReportHead& head, const BatchResult& result) {
    ojson doc = Document(head.options, head.batchSeed, head.batchMatches, std::nullopt, result);
    if (!head.missing.empty()) {
        ojson missing = ojson::array();
        // A pair of numbers becomes a two-element list. The member is absent when no seeds are
        // missing.
        for (const auto& [from, to] : head.missing) missing.push_back({from, to});
        doc["missing_seeds"] = std::move(missing);
    }
    return doc;
}

namespace {
struct ReadMatch {
    std::uint64_t seed = 0;
    MatchSummary summary;
};

// Turns one element of "matches" into a summary, or throws with the path of the first bad field.
// It checks what one match can show by itself; the run's seconds and the shard's seeds are checked
// in ReadBatchReport.
ReadMatch ReadMatchOf(const ojson& m, const std::string& where) {
    using R = FieldReader;
    ReadMatch out;
    R::Object(m, where);
    out.seed = R::Whole(R::At(m, "seed", where), R::Join(where, "seed"), 0,
                        std::numeric_limits<std::uint64_t>::max(), "a seed");
    MatchSummary& s = out.summary;
    s.scene = R::Text(R::At(m, "scene", where), R::Join(where, "scene"));
    s.hasMatch = true;
    const std::string at = R::Join(where, "result");
    const ojson& r = R::Object(R::At(m, "result", where), at);
    s.decided = R::Flag(R::At(r, "decided", at), R::Join(at, "decided"));
    const ojson& winner = R::At(r, "winner", at);
    const ojson& playerWon = R::At(r, "player_won", at);
    // decided governs the other two fields: true needs a name and a flag, false needs null in
    // both. A report that contradicts itself is refused here, before Tally counts it.
    if (s.decided) {
        s.winner = R::Text(winner, R::Join(at, "winner"));
        s.playerWon = R::Flag(playerWon, R::Join(at, "player_won"));
    } else {
        if (!winner.is_null()) R::Refuse(R::Join(at, "winner"), winner, "null (the match is undecided)");
        if (!playerWon.is_null())
            R::Refuse(R::Join(at, "player_won"), playerWon, "null (the match is undecided)");
    }
    // Held to the run's seconds once the options are known.
    s.length = R::Seconds(R::At(m, "length", where), R::Join(where, "length"), kMaxSimSeconds + 1.0);
    const std::string teamsAt = R::Join(where, "teams");
    const ojson& teams = R::List(R::At(m, "teams", where), teamsAt);
    s.teams.reserve(teams.size());
    for (std::size_t j = 0; j < teams.size(); ++j) {
        const std::string tw = R::Index(teamsAt, j);
        const ojson& t = R::Object(teams[j], tw);
        std::string team = R::Text(R::At(t, "name", tw), R::Join(tw, "name"));
        // The upper bound given to Whole is the largest int, so the cast cannot change the number.
        const auto captures =
            static_cast<int>(R::Whole(R::At(t, "captures", tw), R::Join(tw, "captures"), 0,
                                      std::numeric_limits<int>::max(), "a number of captures"));
        s.teams.push_back(
            {std::move(team), captures, R::Flag(R::At(t, "eliminated", tw), R::Join(tw, "eliminated"))});
    }
    return out;
}
}  // namespace

// Fills result with the report's matches and statistics and returns what the report says of its
// batch. Matches are read during the parse and the rest afterwards from the remaining document. If
// it throws, result may already hold some of the matches.
BatchReportHead ReadBatchReport(std::string_view text, BatchResult& result) {
    using R = FieldReader;
    if (text.size() > kMaxBatchReportBytes)
        throw std::runtime_error(fmt::format("{} bytes, more than the limit of {} MiB for a report",
                                             text.size(), kMaxBatchReportBytes >> 20));
    result = {};
    std::string matchError;
    ReportBuilder builder([&](ojson&& m) {
        try {
            // The number of matches kept so far is the index of this one in the document, because
            // the first bad match ends the reading.
            ReadMatch read = ReadMatchOf(m, R::Index("matches", result.matches.size()));
            result.seeds.push_back(read.seed);
            result.matches.push_back(std::move(read.summary));
            return std::string();
        } catch (const std::exception& e) {
            matchError = e.what();
            return matchError;
        }
    });
    // False after a syntax error, a refused match or a limit of ReportBuilder; builder.error then
    // has the reason.
    const bool parsed = ojson::sax_parse(text, &builder);
    const ojson& doc = builder.root;
    // A file that is not a report says so, whatever else is wrong with it.
    auto known = [](const ojson& schema) { return schema == kSchema || schema == kSchemaBefore; };
    if (doc.is_object() && doc.contains("schema") && !known(doc["schema"]))
        throw std::runtime_error(fmt::format("not a batch report (its \"schema\" is not \"{}\")", kSchema));
    if (!parsed) throw std::runtime_error(builder.error);
    if (!doc.is_object() || !known(doc.value("schema", ojson())))
        throw std::runtime_error(fmt::format("not a batch report (its \"schema\" is not \"{}\")", kSchema));

    constexpr auto kMaxInt = static_cast<std::uint64_t>(std::numeric_limits<int>::max());
    constexpr auto kMaxSeed = std::numeric_limits<std::uint64_t>::max();
    BatchReportHead head;
    head.options = R::Object(R::At(doc, "options", ""), "options");
    // Compared between reports and written back as they are; the seconds also bound each match's length.
    double seconds = kMaxSimSeconds;
    if (const auto it = head.options.find("seconds"); it != head.options.end())
        seconds = R::Seconds(*it, "options.seconds", kMaxSimSeconds);
    const ojson& batch = R::Object(R::At(doc, "batch", ""), "batch");
    head.batchSeed = R::Whole(R::At(batch, "seed", "batch"), "batch.seed", 0, kMaxSeed, "a seed");
    head.batchMatches = static_cast<int>(
        R::Whole(R::At(batch, "matches", "batch"), "batch.matches", 1, kMaxInt, "a number of matches"));
    // Subtracts on the side that cannot wrap. For the largest seed a batch of one match passes and
    // one of two does not.
    if (kMaxSeed - head.batchSeed < static_cast<std::uint64_t>(head.batchMatches - 1))
        throw std::runtime_error(fmt::format("batch: {} matches from seed {} go past the largest seed",
                                             head.batchMatches, head.batchSeed));
    std::optional<SeedRange> shardSeeds;
    if (const ojson& shard = R::At(doc, "shard", ""); !shard.is_null()) {
        R::Object(shard, "shard");
        // The count is read before the index, because it is the index's upper bound. It may not
        // exceed the batch's matches, so no shard is empty.
        const auto count = static_cast<int>(R::Whole(R::At(shard, "count", "shard"), "shard.count", 1,
                                                     static_cast<std::uint64_t>(head.batchMatches),
                                                     "a number of shards of the batch"));
        const auto index =
            static_cast<int>(R::Whole(R::At(shard, "index", "shard"), "shard.index", 1,
                                      static_cast<std::uint64_t>(count), "a shard of the count"));
        head.shard = Shard{index, count};
        // The ranges enforced above are those ShardSeeds itself demands, so it has nothing left to
        // refuse here.
        shardSeeds = ShardSeeds(head.batchSeed, head.batchMatches, *head.shard);
    }
    // The list is empty by now, its elements having been handed over. This still refuses a report
    // in which "matches" is absent or not a list.
    R::List(R::At(doc, "matches", ""), "matches");
    for (std::size_t i = 0; i < result.matches.size(); ++i) {
        const std::string where = R::Index("matches", i);
        const std::uint64_t seed = result.seeds[i];
        // The lower bound is tested first: for a smaller seed the unsigned subtraction would wrap
        // to a huge number.
        if (shardSeeds && (seed < shardSeeds->first ||
                           seed - shardSeeds->first >= static_cast<std::uint64_t>(shardSeeds->count)))
            throw std::runtime_error(
                fmt::format("{}.seed: {} is not a seed of shard {}/{} (seeds {}..{})", where, seed,
                            head.shard->index, head.shard->count, shardSeeds->first,
                            shardSeeds->first + static_cast<std::uint64_t>(shardSeeds->count) - 1));
        // Runs are whole frames: the last may end up to a frame past the seconds asked for.
        if (result.matches[i].length > seconds + 1.0 / 60.0)
            throw std::runtime_error(fmt::format("{}.length: {} is more than the run's {} seconds", where,
                                                 result.matches[i].length, seconds));
    }
    // Comes after the length check, which should see the lengths as they were written; Tally
    // rounds them to frames.
    Tally(result);
    return head;
}

}  // namespace tf::app
