#pragma once
// Many seeded matches of one level on worker threads, each with its own engine and its preferences in memory.
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run/sim.h"

namespace tf::app {

// The I-th (from 1) of N disjoint, gapless parts of a batch's seed range.
struct Shard {
    int index = 1;
    int count = 1;
    friend bool operator==(const Shard&, const Shard&) = default;
};

// "I/N" as `--shard` takes it; an empty string when it is well formed, else why not.
std::string CheckShard(const std::string& text);
Shard ParseShard(const std::string& text);  // of a text CheckShard accepts

struct BatchOptions {
    SimOptions sim;  // seeds sim.seed … sim.seed + matches − 1; its data folder and output files are not used
    int matches = 1;
    int jobs = 1;
    Shard shard;                   // plays only this part of the seeds
    std::FILE* progress = nullptr;  // a terminal for the progress bar; null: none
    // SIGINT/SIGTERM start no more matches: those under way finish, and the result holds what finished.
    bool stopOnSignals = false;
};

// The seeds a shard plays: [first, first + count). Throws SimError (exit 2) when the shard does not exist,
// when there are more shards than matches or when the seeds would pass the largest seed.
struct SeedRange {
    std::uint64_t first = 0;
    int count = 0;
};
SeedRange ShardSeeds(std::uint64_t seed, int matches, Shard shard);

struct BatchResult {
    std::vector<std::uint64_t> seeds;
    std::vector<MatchSummary> matches;  // in seed order, whatever thread played them
    double winRate = 0.0;               // matches the player's side won, of all
    double medianLength = 0.0;
    double p90Length = 0.0;  // nearest rank
    std::map<std::string, std::int64_t> captures;  // per team, over all matches: a sum of ints may pass an int

    // Who wins: the player's side, each team (by name), and how many matches no one won.
    int playerWins = 0;
    int undecided = 0;
    std::map<std::string, int> wins;
    // Outcomes (the winner, or none, and the length to the frame) that differ; the commonest of them.
    int distinctOutcomes = 0;
    int commonestCount = 0;
    std::string commonestWinner;  // empty: undecided
    double commonestLength = 0.0;
    // What a designer must know before trusting the figures (most outcomes identical).
    std::vector<std::string> warnings;
    int stopSignal = 0;  // the signal that stopped the batch before all its matches were played; 0: none
};

// Throws SimError when a match cannot start (the first by seed); another error that escapes a match on
// its thread is carried back and thrown here (the first by seed), after every thread has stopped.
BatchResult RunBatch(const BatchOptions& options);

// Keeps large freed blocks in the allocator's arenas instead of handing them back to the system: what a
// process that plays batches wants (see batch.cpp), set once by the program that is that process, never
// by a library call. Does nothing where the C library has no such setting.
void KeepFreedMemoryForBatches();

// Fills the statistics of `result` from its matches. A batch is "mostly identical" when one outcome is
// that of more than half of its matches (and of at least two).
void Tally(BatchResult& result);

std::string FormatBatch(const BatchResult& result);

// "3/8 matches [######......] 1.2 a second, 4 s left", fitted to `width` columns.
std::string FormatBatchProgress(int done, int total, double elapsedSeconds, int width = 80);

// The batch's JSON report (schema in the README): the options every match shares, the whole batch's seed
// range, the shard, each match and the statistics.
nlohmann::ordered_json BatchReport(const BatchOptions& options, const BatchResult& result);

// `--sweep OBJECT/Component.field=A,B,C` or `=FROM:TO:STEP`: the setting and its values, in order, each
// a `--set` VALUE (commas inside brackets, braces or quotes belong to a value). Throws SimError (exit 2) when
// the text is malformed or would give no value or more than 1000.
struct Sweep {
    std::string setting;  // OBJECT/Component.field
    std::vector<std::string> values;
    std::string SetOf(std::size_t i) const { return setting + "=" + values[i]; }
};
Sweep ParseSweep(const std::string& text);

// One batch per value of a sweep, in the sweep's order.
struct SweepRow {
    std::string value;
    BatchResult result;
};
// The table of a sweep, a row per value: the player's win rate with its interval, each team's wins,
// undecided, distinct outcomes and the median length.
std::string FormatSweep(const Sweep& sweep, const std::vector<SweepRow>& rows);
// The sweep's report (schema in the README): the sweep and, per value, the batch's report.
nlohmann::ordered_json SweepReport(const BatchOptions& options, const Sweep& sweep, const std::vector<SweepRow>& rows,
                                   bool stopped);

// The parts of a batch report that say which matches it is of.
struct BatchReportHead {
    nlohmann::ordered_json options;  // with the program's version: reports to merge agree on it
    std::uint64_t batchSeed = 0;
    int batchMatches = 0;
    std::optional<Shard> shard;
    // Of a merge: the seeds of the batch no report held, as ranges [from, to]; written when there are any.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> missing;
};
// The largest report `merge` reads (some 120,000 matches as `sim` writes them).
inline constexpr std::size_t kMaxBatchReportBytes = std::size_t{64} << 20;
// Reads the text of a report BatchReport wrote, every field checked against its meaning, the matches
// taken out of the document as they are read (memory in proportion to the matches, not to the text);
// its "statistics" are made again from the matches. Throws std::runtime_error naming the field's path
// and what it should be, or why the text is not JSON or passes a limit (size, nesting).
BatchReportHead ReadBatchReport(std::string_view text, BatchResult& result);
// The report in `file`, read as above. Throws SimError (status 1) whose message is `command: FILE: why`.
BatchReportHead ReadBatchReportFile(const std::filesystem::path& file, BatchResult& result, std::string_view command);
// The merged report of `result`: `head` with no shard.
nlohmann::ordered_json BatchReport(const BatchReportHead& head, const BatchResult& result);

}  // namespace tf::app
