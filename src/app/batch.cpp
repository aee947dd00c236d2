/*
 * Plays many matches over a range of seeds on several threads and turns them into statistics, text
 * and JSON reports. A shard of the range is cut out first, worker threads then fill one result
 * slot per seed, and once they have joined, the finished matches are tallied. The tally derives
 * the statistics from the matches alone, so the functions that format or report a result expect it
 * to be tallied already. Reports read back pass through the same tally. A result's lists of seeds
 * and matches run in parallel and must keep the same order and length.
 */
#include "app/batch.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/stats.h"
#include "app/types.h"

namespace tf::app {

namespace {
using ojson = nlohmann::ordered_json;
// 2: the autopilot's options in snake_case (aim_noise, read_pause), times to the millisecond. Reports of 1
// are still read.
constexpr const char* kSchema = "tetherfront-batch-report/2";
constexpr const char* kSchemaBefore = "tetherfront-batch-report/1";

// Game seconds as the reports write them: to the millisecond.
double Ms(double seconds) {
    // Rounds to nearest instead of cutting: 12.34567 becomes 12345.67, then 12346, then 12.346.
    return std::round(seconds * 1000.0) / 1000.0;
}

// The whole text must be the number: from_chars stops at the first character that does not fit, so
// "8x" leaves a rest and is refused, as are "+8", " 8" and a value too large for an int. A minus
// sign is accepted, so callers check the range themselves.
std::optional<int> WholeNumber(std::string_view text) {
    int v = 0;
    const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || at != text.data() + text.size()) return std::nullopt;
    return v;
}

// The batch's progress on a terminal, drawn by the thread that waits for the workers.
class ProgressBar {
public:
    // A null stream is allowed and makes Draw do nothing.
    explicit ProgressBar(std::FILE* stream) : _stream(stream), _started(Clock::now()) {}
    // Clears the line only if something was drawn: \r returns to the first column and \033[K
    // erases to the end, so whatever is printed next starts on an empty line.
    ~ProgressBar() {
        if (_shown) std::fprintf(_stream, "\r\033[K");
        if (_shown) std::fflush(_stream);
    }
    // A copy would wipe the line a second time from its own destructor.
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Draw(int done, int total) {
        if (!_stream) return;
        const double elapsed = std::chrono::duration<double>(Clock::now() - _started).count();
        std::fprintf(_stream, "\r\033[K%s", FormatBatchProgress(done, total, elapsed, Columns()).c_str());
        std::fflush(_stream);
        _shown = true;
    }

private:
    using Clock = std::chrono::steady_clock;  // only ever decides what is drawn
    // One column less than the terminal has, so that a full line does not wrap. Without a COLUMNS
    // of at least 20 it assumes 80 and gives 79.
    static int Columns() {
        const char* c = std::getenv("COLUMNS");
        const std::optional<int> n = c ? WholeNumber(c) : std::nullopt;
        return n && *n >= 20 ? *n - 1 : 79;
    }
    std::FILE* _stream;
    Clock::time_point _started;
    bool _shown = false;
};

ojson OrNull(const std::string& s) {
    return s.empty() ? ojson(nullptr) : ojson(s);
}

// An undecided match gets null for winner and player_won; ReadBatchReport relies on this and asks
// for the two only when "decided" is true.
ojson MatchJson(std::uint64_t seed, const MatchSummary& m) {
    ojson teams = ojson::array();
    for (const MatchSummary::TeamResult& t : m.teams)
        teams.push_back({{"name", t.team}, {"captures", t.captures}, {"eliminated", t.eliminated}});
    return {{"seed", seed},
            {"scene", m.scene},
            {"result",
             {{"decided", m.decided},
              {"winner", m.decided ? ojson(m.winner) : ojson(nullptr)},
              {"player_won", m.decided ? ojson(m.playerWon) : ojson(nullptr)}}},
            {"length", Ms(m.length)},
            {"teams", std::move(teams)}};
}

// The interval's ends are shares between 0 and 1, not percentages; the text output multiplies them
// by 100.
ojson IntervalJson(std::int64_t k, std::int64_t n) {
    const Interval i = WilsonInterval(k, n);
    return ojson::array({i.low, i.high});
}

// Only divides and lays out what Tally has counted. With no matches the shares and averages are
// written as 0 instead of dividing by zero, and the commonest outcome is null.
ojson Statistics(const BatchResult& r) {
    const auto n = static_cast<std::int64_t>(r.matches.size());
    ojson captures = ojson::object(), perMatch = ojson::object(), wins = ojson::object();
    for (const auto& [team, c] : r.captures) {
        captures[team] = c;
        perMatch[team] = r.matches.empty() ? 0.0 : static_cast<double>(c) / static_cast<double>(r.matches.size());
    }
    for (const auto& [team, k] : r.wins)
        wins[team] = {{"count", k}, {"share", n ? static_cast<double>(k) / static_cast<double>(n) : 0.0},
                      {"interval", IntervalJson(k, n)}};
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

// Seed i belongs to match i, so r.seeds must be at least as long as r.matches. The "batch" entry
// carries the seed and match count of the whole batch even for a shard, while "matches" lists just
// those in r.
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

// Looks up `key` of `object` as a `T`, or says where it is missing.
template <class T>
T Field(const ojson& object, const char* key, const std::string& where) {
    // The check for an object comes first because contains and at are meant for objects. A value
    // of the wrong type makes get throw the library's own exception, which is turned into a
    // runtime_error that names the place and shows the value found.
    if (!object.is_object() || !object.contains(key)) throw std::runtime_error(fmt::format("{} has no \"{}\"", where, key));
    try {
        return object.at(key).get<T>();
    } catch (const nlohmann::json::exception&) {
        throw std::runtime_error(fmt::format("{}: \"{}\" is {}", where, key, object.at(key).dump()));
    }
}
}  // namespace

// Returns an empty string for a good shard and the complaint otherwise. "2/8" passes; "28" and
// "2/x" are not I/N, "1/0" has too few shards and "9/8" lies outside 1 to 8.
std::string CheckShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    const auto i = slash == std::string::npos ? std::nullopt : WholeNumber(std::string_view(text).substr(0, slash));
    const auto n = slash == std::string::npos ? std::nullopt : WholeNumber(std::string_view(text).substr(slash + 1));
    if (!i || !n) return fmt::format("\"{}\" is not I/N (the I-th of N shards, e.g. 2/8)", text);
    if (*n < 1) return fmt::format("{}: the number of shards must be at least 1", text);
    if (*i < 1 || *i > *n) return fmt::format("{}: the shard must be one from 1 to {}", text, *n);
    return {};
}

// Meant for text that CheckShard has accepted. It reports nothing itself: a part that is no whole
// number silently becomes 1, so "x/8" would give shard 1 of 8.
Shard ParseShard(const std::string& text) {
    const std::size_t slash = text.find('/');
    return {WholeNumber(std::string_view(text).substr(0, slash)).value_or(1),
            WholeNumber(std::string_view(text).substr(slash + 1)).value_or(1)};
}

// Gives the first seed and the number of matches of one shard, or throws a SimError if the request
// cannot be met. Zero matches are allowed and give an empty range for any valid shard.
SeedRange ShardSeeds(std::uint64_t seed, int matches, Shard shard) {
    if (shard.count < 1 || shard.index < 1 || shard.index > shard.count)
        throw SimError{fmt::format("--shard {}/{}: the shard must be one from 1 to {}", shard.index, shard.count,
                                   std::max(shard.count, 1)),
                       2};
    // With at least as many matches as shards, no shard's range is empty.
    if (matches > 0 && shard.count > matches)
        throw SimError{fmt::format("--shard {}/{}: {} shards of {} match{} would leave some with none", shard.index,
                                   shard.count, shard.count, matches, matches == 1 ? "" : "es"),
                       2};
    // The last seed is seed + matches - 1. The test subtracts from the maximum because that sum
    // could itself wrap round; matches > 0 keeps matches - 1 from turning into a huge unsigned
    // number.
    if (matches > 0 && std::numeric_limits<std::uint64_t>::max() - seed < static_cast<std::uint64_t>(matches - 1))
        throw SimError{fmt::format("--matches {} from --seed {} would go past the largest seed, {}", matches, seed,
                                   std::numeric_limits<std::uint64_t>::max()),
                       2};
    // Shard i plays [⌊(i−1)·M/N⌋, ⌊i·M/N⌋): the parts differ by at most one match and tile the range.
    const auto begin = static_cast<std::int64_t>(shard.index - 1) * matches / shard.count;
    // Ten matches in four shards end at 2, 5, 7 and 10, so the shards play 2, 3, 2 and 3. Each end
    // is the next shard's beginning, hence no gap and no overlap. The product is formed in 64
    // bits, as index times matches can exceed an int.
    const auto end = static_cast<std::int64_t>(shard.index) * matches / shard.count;
    return {seed + static_cast<std::uint64_t>(begin), static_cast<int>(end - begin)};
}

// Plays the shard's matches and returns them in seed order, whatever order the threads finish in.
// Throws the SimError of a failed match, but only after all threads have ended.
BatchResult RunBatch(const BatchOptions& options) {
    const SeedRange range = ShardSeeds(options.sim.seed, std::max(0, options.matches), options.shard);
    const int n = range.count;
    BatchResult result;
    // Sized before the threads start: each worker writes to the slot of its own index without a
    // lock, which holds only as long as the vectors do not reallocate.
    result.matches.resize(static_cast<std::size_t>(n));
    std::vector<std::optional<SimError>> errors(static_cast<std::size_t>(n));
    std::vector<char> played(static_cast<std::size_t>(n), 0);
    std::optional<StopSignals> stop;
    if (options.stopOnSignals) stop.emplace();
    // Signals are heeded only if the options asked for it; otherwise this is false throughout and
    // the whole range is played.
    auto stopAsked = [&stop] { return stop && StopSignals::Asked() != 0; };
    namespace fs = std::filesystem;
    // A scratch folder, so that the user's data folder is never made, read nor written.
    const fs::path scratch = fs::temp_directory_path() / fmt::format("tetherfront_batch_{}", ::getpid());
    // Hands each index to exactly one worker. It may run past n, since each worker that finds
    // nothing left has still added one.
    std::atomic<int> next{0};
    int done = 0;
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    auto work = [&] {
        // The stop is tested before an index is taken, so an index once taken is also played.
        // Stopping therefore leaves no gaps among the matches.
        for (int i; !stopAsked() && (i = next.fetch_add(1)) < n;) {
            // Each match works on its own copy of the options, changed so that matches running
            // side by side share no log, output or progress display.
            SimOptions o = options.sim;
            o.seed = range.first + static_cast<std::uint64_t>(i);
            // Nothing of a match outlives it: a store on disk would only cost a synced write per change.
            o.dataDir = scratch.string();
            o.dataInMemory = true;
            o.logSinks = {std::make_shared<spdlog::sinks::null_sink_mt>()};
            o.progress = false;
            o.trace.clear();
            o.report.clear();
            o.chart.clear();
            o.record.clear();
            // The batch handles the stop itself: it starts no further match and lets those under
            // way finish.
            o.stopOnSignals = false;
            o.untilMatchEnds = true;
            try {
                result.matches[static_cast<std::size_t>(i)] = RunSim(o).summary;
            } catch (const SimError& e) {
                // An exception cannot leave its thread to reach the caller, so it is kept in the
                // match's slot and thrown after the join. The worker goes on with the next index.
                errors[static_cast<std::size_t>(i)] = e;
            }
            {
                // The count changes under the mutex because the waiting thread tests it under the
                // same one; otherwise a wake-up could slip between its test and its wait. A failed
                // match counts as done too, or the wait would not end.
                std::lock_guard lock(doneMutex);
                ++done;
                played[static_cast<std::size_t>(i)] = 1;
            }
            // Notified after the lock is released, so that the woken thread does not at once block
            // on it.
            doneChanged.notify_one();
        }
    };
    RegisterAllTypes();  // before the threads: afterwards each match's registration only finds its types
#ifdef __GLIBC__
    // Every match allocates and frees the same large buffers (the navigation mesh's voxels, the scene's
    // arrays). Mapped and unmapped anew each time, their page faults queue the threads on the process's
    // one memory map; kept in the threads' arenas, they are reused. The batch is the whole process.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    {
        ProgressBar bar(options.progress);
        std::vector<std::jthread> threads;
        // At least one thread and no more than there are matches: 8 jobs for 3 matches start 3.
        // The inner max keeps the clamp's upper bound from falling below its lower one when n is
        // 0; the one thread then finds no index and ends.
        for (int j = 0; j < std::clamp(options.jobs, 1, std::max(n, 1)); ++j) threads.emplace_back(work);
        // The waiting thread draws; the players never wait for the terminal.
        std::unique_lock lock(doneMutex);
        // A stop request does not notify the condition variable; the loop sees it after the wait's
        // timeout, within about a quarter of a second.
        while (done < n && !stopAsked()) {
            if (options.progress) {
                // Copied while the lock is held, because the workers change it during the drawing.
                const int drawn = done;
                lock.unlock();
                bar.Draw(drawn, n);
                lock.lock();
            }
            // A timeout too, so that the rate and the time left move while a long match plays.
            doneChanged.wait_for(lock, std::chrono::milliseconds(250), [&] { return done >= n; });
        }
        // Must come before the join: a worker finishing its match needs this mutex to count it,
        // and joining while holding it would block both sides for good.
        lock.unlock();
        threads.clear();  // the matches under way finish
    }
    std::error_code ec;
    // Done after the join, when no match can still be using the folder. The error_code form does
    // not throw, so a failed removal does not cost the batch its results.
    fs::remove_all(scratch, ec);
    // Picks the failure with the lowest seed, not the one that happened first, so the choice among
    // several failures does not depend on the threads' timing.
    for (auto& e : errors)
        if (e) throw *e;

    // Keeps the played slots and builds the seeds alongside. Indices are taken in order and
    // finished once taken, so a stopped batch is the front of its range: 4 matches from seed 7,
    // stopped after two were begun, leave seeds 7 and 8.
    std::vector<MatchSummary> finished;
    for (int i = 0; i < n; ++i)
        if (played[static_cast<std::size_t>(i)]) {
            result.seeds.push_back(range.first + static_cast<std::uint64_t>(i));
            finished.push_back(std::move(result.matches[static_cast<std::size_t>(i)]));
        }
    result.matches = std::move(finished);
    // Fewer matches than asked for can only come from a stop, since without one the workers run
    // until the indices are used up. A signal that arrives when the last match has already been
    // taken therefore does not mark the batch as stopped.
    if (static_cast<int>(result.matches.size()) < n) result.stopSignal = StopSignals::Asked();
    Tally(result);
    return result;
}

// Recomputes the statistics from result.matches and resets them first, so it can be called again
// after the matches have changed. It also rewrites the matches' lengths, but leaves seeds and
// stopSignal alone.
void Tally(BatchResult& result) {
    const std::size_t n = result.matches.size();
    std::vector<double> lengths;
    result.captures.clear();
    result.wins.clear();
    result.warnings.clear();
    result.playerWins = result.undecided = 0;
    // An outcome is the winner and the length to the frame: lengths are whole frames of game time.
    const double fps = engine::EngineOptions{}.targetFrameRate;
    // Keyed by winner, then by length in frames; undecided matches have an empty winner. Whole
    // frames make equal lengths compare equal, which raw doubles would not guarantee.
    std::map<std::pair<std::string, std::int64_t>, int> outcomes;
    // At 60 frames a second, for example, a match of 740 frames lasts 12.3333 s and is reported as
    // 12.333; times 60 that is 739.98, which rounds back to 740.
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
            // try_emplace leaves an existing count as it is, so the order of this and the
            // increment above does not matter.
            result.wins.try_emplace(t.team, 0);  // a team that never won is listed with none
        }
        ++outcomes[{m.decided ? m.winner : std::string(), std::llround(m.length * fps)}];
    }
    result.distinctOutcomes = static_cast<int>(outcomes.size());
    result.commonestCount = 0;
    result.commonestWinner.clear();
    result.commonestLength = 0.0;
    // The strict comparison lets the first of equals win. On a tie that is undecided before any
    // named winner, then the alphabetically first name, then the shorter length, independent of
    // the order of the matches.
    for (const auto& [outcome, count] : outcomes)  // the first of the commonest in the map's order
        if (count > result.commonestCount) {
            result.commonestCount = count;
            result.commonestWinner = outcome.first;
            result.commonestLength = static_cast<double>(outcome.second) / fps;
        }
    // Warns when more than half of the matches share one outcome: 6 of 10 do, 5 of 10 do not. The
    // minimum of two keeps a batch of a single match, which trivially agrees with itself, from
    // warning.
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
    // Must stay ahead of what follows, which divides by n and indexes the lengths.
    if (n == 0) return;
    std::sort(lengths.begin(), lengths.end());
    result.winRate = static_cast<double>(result.playerWins) / static_cast<double>(n);
    // For 5 lengths the median is index 2; for 4 it is the mean of indices 1 and 2.
    const std::size_t mid = n / 2;
    result.medianLength = n % 2 ? lengths[mid] : (lengths[mid - 1] + lengths[mid]) / 2.0;
    // Nearest rank, so the result is a length that was really played: for 10 matches rank 9, index
    // 8; for 11 matches 9.9 rounds up to rank 10, index 9.
    const auto rank = static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(n)));
    result.p90Length = lengths[std::max<std::size_t>(rank, 1) - 1];
}

// Expects a tallied result. Of the seeds it shows just the first and the last, or 0..0 when there
// are none.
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

// Builds one line that fits the width. With 3 of 10 done after 6 s the rate is 0.5 a second and 7
// / 0.5 = 14 s are left. Head and tail take 13 and 25 characters, so a width of 79 leaves 79 - 38
// - 2 = 39 cells, of which floor(0.3 * 39) = 11 are filled.
std::string FormatBatchProgress(int done, int total, double elapsedSeconds, int width) {
    const double share = total > 0 ? static_cast<double>(done) / total : 1.0;
    std::string tail;
    // Until a match has finished there is no rate to estimate from, and the division below would
    // be by zero.
    if (done > 0 && elapsedSeconds > 0.0) {
        const double rate = done / elapsedSeconds;
        const double left = (total - done) / rate;
        tail = rate >= 10.0 ? fmt::format(" {:.0f} a second", rate) : fmt::format(" {:.2f} a second", rate);
        // 3700 s reads "1h01m left" and 90 s "1m30s left"; below a minute the seconds are rounded
        // up, so that "0 s left" does not show while matches remain.
        if (done < total)
            tail += left >= 3600.0 ? fmt::format(", {}h{:02}m left", static_cast<int>(left / 3600),
                                                 static_cast<int>(std::fmod(left, 3600.0) / 60))
                   : left >= 60.0  ? fmt::format(", {}m{:02}s left", static_cast<int>(left / 60),
                                                static_cast<int>(std::fmod(left, 60.0)))
                                   : fmt::format(", {:.0f} s left", std::ceil(left));
    }
    const std::string head = fmt::format("{}/{} matches ", done, total);
    // The 2 is for the brackets.
    const int barWidth = std::min(40, width - static_cast<int>(head.size() + tail.size()) - 2);
    // Too narrow for a useful bar: the text alone is cut to the width, because a line that wrapped
    // could not be erased by the next drawing's carriage return.
    if (barWidth < 5) return (head + tail).substr(0, static_cast<std::size_t>(std::max(width, 0)));
    // Rounded down, so that the bar fills up only when the last match is done.
    const int filled = static_cast<int>(std::floor(share * barWidth));
    return head + '[' + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(barWidth - filled), '.') + ']' + tail;
}

ojson BatchReport(const BatchOptions& options, const BatchResult& result) {
    const SimOptions& s = options.sim;
    // Everything that steers a match: shards played with different settings must not merge.
    const ojson autopilot = s.autopilot ? ojson{{"reaction", s.autopilot->reaction},
                                                {"aim_noise", s.autopilot->aimNoise},
                                                {"read_pause", s.autopilot->readPause}}
                                        : ojson();
    // Seed, match count and shard are not among these options but stand beside them in the
    // document, so the shards of one batch carry equal options.
    ojson o{{"version", TF_VERSION},  {"scene", OrNull(s.scene)}, {"seconds", s.seconds},
            {"date", OrNull(s.date)}, {"input", OrNull(s.input)}, {"autopilot", autopilot}};
    if (!s.sets.empty()) o["set"] = s.sets;  // absent without: such reports merge with those of before
    return Document(o, s.seed, options.matches,
                    options.shard.count > 1 ? std::optional<Shard>(options.shard) : std::nullopt, result);
}

Sweep ParseSweep(const std::string& text) {
    // Splits at the first equals sign, so the values may contain further ones.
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
            // The third part takes all that remains, so in "1:2:3:4" it is "3:4", which then fails
            // as a number.
            const std::size_t colon = k < 2 ? list.find(':', from) : list.size();
            if (colon == std::string::npos) throw refuse("expected FROM:TO:STEP, three numbers");
            const std::string part = list.substr(from, colon - from);
            double v = 0.0;
            const auto [at, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
            // from_chars also reads "inf" and "nan", hence the check for a finite value.
            if (part.empty() || ec != std::errc() || at != part.data() + part.size() || !std::isfinite(v))
                throw refuse(fmt::format("\"{}\" is not a number", part));
            n.push_back(v);
            whole.push_back(part.find_first_of(".eE") == std::string::npos);
            exponent = exponent || part.find_first_of("eE") != std::string::npos;
            // TO is left out since it is only a limit and is not itself written: 0:1:0.25 gives
            // 0.00, 0.25, 0.50, 0.75 and 1.00.
            if (const std::size_t dot = part.find('.'); k != 1 && dot != std::string::npos)
                decimals = std::max(decimals, static_cast<int>(part.size() - dot - 1));
            from = colon + 1;
        }
        if (!(n[2] > 0.0)) throw refuse("the step must be more than 0");
        if (n[1] < n[0]) throw refuse("TO must not be less than FROM");
        // The small addition makes up for rounding: (0.3 - 0.1) / 0.1 comes out just under 2, and
        // without it the last value, 0.3, would be lost. A TO that no step hits is not reached:
        // 1:6:2 gives 1, 3 and 5.
        const double count = std::floor((n[1] - n[0]) / n[2] + 1e-9) + 1.0;
        // Compared as a double, before the count is converted: a range such as 0:1e18:1 would not
        // fit an int.
        if (count > static_cast<double>(kMostValues)) throw refuse(fmt::format("more than {} values", kMostValues));
        // TO does not matter here either: 1:3.5:1 still gives the integers 1, 2 and 3.
        const bool integers = whole[0] && whole[2];
        for (int i = 0; i < static_cast<int>(count); ++i) {
            const double v = n[0] + i * n[2];  // not summed: no drift over many steps
            sweep.values.push_back(integers   ? fmt::format("{}", std::llround(v))
                                   : exponent ? fmt::format("{}", v)
                                              : fmt::format("{:.{}f}", v, decimals));
        }
        return sweep;
    }
    // Splits at commas outside quotes and brackets, which stay part of the value: 1,[2,3],"a,b"
    // gives the three values 1, [2,3] and "a,b".
    int depth = 0;
    bool quoted = false;
    std::string value;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        // One step past the end acts as a closing comma, so that the last value is stored by the
        // same branch as the others.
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
            // Also catches a comma at the end, as in "1,2,", where the added closing comma finds
            // nothing collected.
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

// Prints one line per row. The team columns are gathered over all rows first, in order of first
// appearance, because a team may be absent from some rows.
std::string FormatSweep(const Sweep& sweep, const std::vector<SweepRow>& rows) {
    std::vector<std::string> teams;
    for (const SweepRow& row : rows)
        for (const auto& [team, wins] : row.result.wins)
            if (std::find(teams.begin(), teams.end(), team) == teams.end()) teams.push_back(team);
    std::string out = fmt::format("sweep {} over {} value{}\n", sweep.setting, rows.size(), rows.size() == 1 ? "" : "s");
    // The length of the heading "value", the least the first column needs.
    std::size_t width = 5;
    for (const SweepRow& row : rows) width = std::max(width, row.value.size());
    out += fmt::format("  {:<{}}  {:>7}  {:>26}", "value", width, "matches", "player's side wins (95%)");
    for (const std::string& t : teams) out += fmt::format("  {:>14}", t + " wins");
    out += fmt::format("  {:>9}  {:>8}  {:>13}\n", "undecided", "distinct", "median length");
    for (const SweepRow& row : rows) {
        const BatchResult& r = row.result;
        const auto n = static_cast<std::int64_t>(r.matches.size());
        const Interval i = WilsonInterval(r.playerWins, n);
        // The percentages are formatted into one string first, so that the column pads them as a
        // whole.
        out += fmt::format("  {:<{}}  {:>7}  {:>26}", row.value, width, n,
                           fmt::format("{:.1f}% ({:.1f}-{:.1f}%)", 100.0 * r.winRate, 100.0 * i.low, 100.0 * i.high));
        for (const std::string& t : teams) {
            const auto it = r.wins.find(t);
            // A team unknown to this row's matches counts as zero wins.
            const int w = it == r.wins.end() ? 0 : it->second;
            out += fmt::format("  {:>14}", fmt::format("{} ({:.1f}%)", w, n ? 100.0 * w / static_cast<double>(n) : 0.0));
        }
        out += fmt::format("  {:>9}  {:>8}  {:>11.3f} s\n", r.undecided, r.distinctOutcomes, r.medianLength);
    }
    return out;
}

// Row i must belong to the sweep's value i. There may be fewer rows than values: "values" lists
// what was asked for, "rows" what is there.
ojson SweepReport(const BatchOptions& options, const Sweep& sweep, const std::vector<SweepRow>& rows, bool stopped) {
    ojson list = ojson::array();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        BatchOptions o = options;
        // Adds the row's value to a copy of the settings, so that each nested report records the
        // options it was played with and is a complete batch report by itself.
        o.sim.sets.push_back(sweep.SetOf(i));
        list.push_back({{"value", rows[i].value}, {"report", BatchReport(o, rows[i].result)}});
    }
    return {{"schema", "tetherfront-sweep-report/1"},
            {"sweep", {{"setting", sweep.setting}, {"values", sweep.values}}},
            {"stopped", stopped},
            {"rows", std::move(list)}};
}

// Writes a report from a head and a result instead of from run options. It names no shard, and
// missing seeds are listed as from-to pairs only if there are any, so a complete one has the same
// fields as a whole batch's report.
ojson BatchReport(const BatchReportHead& head, const BatchResult& result) {
    ojson doc = Document(head.options, head.batchSeed, head.batchMatches, std::nullopt, result);
    if (!head.missing.empty()) {
        ojson missing = ojson::array();
        for (const auto& [from, to] : head.missing) missing.push_back({from, to});
        doc["missing_seeds"] = std::move(missing);
    }
    return doc;
}

// Reads a report's matches into the result and returns the rest as the head. The stored statistics
// are ignored and counted anew. Throws a runtime_error naming the place when something is missing;
// if that happens within the matches, the result is left partly filled.
BatchReportHead ReadBatchReport(const ojson& doc, BatchResult& result) {
    // The object test must come first, because value throws on anything else. A missing schema
    // reads as null, which equals neither name.
    if (!doc.is_object() || (doc.value("schema", ojson()) != kSchema && doc.value("schema", ojson()) != kSchemaBefore))
        throw std::runtime_error(fmt::format("not a batch report (its \"schema\" is not \"{}\")", kSchema));
    BatchReportHead head;
    head.options = Field<ojson>(doc, "options", "the report");
    const ojson batch = Field<ojson>(doc, "batch", "the report");
    head.batchSeed = Field<std::uint64_t>(batch, "seed", "\"batch\"");
    head.batchMatches = Field<int>(batch, "matches", "\"batch\"");
    // A shard that is absent and one that is null both mean a whole batch.
    if (const ojson& shard = doc.value("shard", ojson()); !shard.is_null())
        head.shard = Shard{Field<int>(shard, "index", "\"shard\""), Field<int>(shard, "count", "\"shard\"")};
    const ojson matches = Field<ojson>(doc, "matches", "the report");
    if (!matches.is_array()) throw std::runtime_error("\"matches\" is not a list");
    result = {};
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const ojson& m = matches[i];
        const std::string where = fmt::format("match {}", i + 1);
        MatchSummary s;
        result.seeds.push_back(Field<std::uint64_t>(m, "seed", where));
        s.scene = Field<std::string>(m, "scene", where);
        // Not stored in the report, so it is set here for each match listed.
        s.hasMatch = true;
        const ojson r = Field<ojson>(m, "result", where);
        s.decided = Field<bool>(r, "decided", where + "'s result");
        if (s.decided) {
            s.winner = Field<std::string>(r, "winner", where + "'s result");
            s.playerWon = Field<bool>(r, "player_won", where + "'s result");
        }
        s.length = Field<double>(m, "length", where);
        for (const ojson& t : Field<ojson>(m, "teams", where))
            s.teams.push_back({Field<std::string>(t, "name", where + "'s team"), Field<int>(t, "captures", where + "'s team"),
                               Field<bool>(t, "eliminated", where + "'s team")});
        result.matches.push_back(std::move(s));
    }
    // Also snaps the lengths, read to the millisecond, back to whole frames.
    Tally(result);
    return head;
}

}  // namespace tf::app
