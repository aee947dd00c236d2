#include "app/batch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <spdlog/sinks/null_sink.h>
#include <unistd.h>

#include "app/types.h"

namespace tf::app {

BatchResult RunBatch(const BatchOptions& options) {
    const int n = std::max(0, options.matches);
    BatchResult result;
    result.matches.resize(static_cast<std::size_t>(n));
    std::vector<std::optional<SimError>> errors(static_cast<std::size_t>(n));
    namespace fs = std::filesystem;
    // Every match its own scratch folder, so the user's progress is never read nor written.
    const fs::path scratch = fs::temp_directory_path() / fmt::format("tetherfront_batch_{}", ::getpid());
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i; (i = next.fetch_add(1)) < n;) {
            SimOptions o = options.sim;
            o.seed = options.sim.seed + static_cast<std::uint64_t>(i);
            o.dataDir = (scratch / std::to_string(i)).string();
            o.logSinks = {std::make_shared<spdlog::sinks::null_sink_mt>()};
            o.progress = false;
            o.trace.clear();
            o.report.clear();
            o.record.clear();
            o.stopOnSignals = false;
            try {
                result.matches[static_cast<std::size_t>(i)] = RunSim(o).summary;
            } catch (const SimError& e) {
                errors[static_cast<std::size_t>(i)] = e;
            }
            std::error_code ec;
            fs::remove_all(scratch / std::to_string(i), ec);
        }
    };
    RegisterAllTypes();  // before the threads: afterwards each match's registration only finds its types
    std::vector<std::jthread> threads;
    for (int j = 0; j < std::clamp(options.jobs, 1, std::max(n, 1)); ++j) threads.emplace_back(work);
    threads.clear();
    std::error_code ec;
    fs::remove_all(scratch, ec);
    for (auto& e : errors)
        if (e) throw *e;

    std::vector<double> lengths;
    int wins = 0;
    for (int i = 0; i < n; ++i) {
        const MatchSummary& m = result.matches[static_cast<std::size_t>(i)];
        result.seeds.push_back(options.sim.seed + static_cast<std::uint64_t>(i));
        wins += m.decided && m.playerWon;
        lengths.push_back(m.length);
        for (const auto& t : m.teams) result.captures[t.team] += t.captures;
    }
    if (n > 0) {
        std::sort(lengths.begin(), lengths.end());
        result.winRate = static_cast<double>(wins) / n;
        const std::size_t mid = lengths.size() / 2;
        result.medianLength = lengths.size() % 2 ? lengths[mid] : (lengths[mid - 1] + lengths[mid]) / 2.0;
        const auto rank = static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(n)));
        result.p90Length = lengths[std::max<std::size_t>(rank, 1) - 1];
    }
    return result;
}

std::string FormatBatch(const BatchResult& r) {
    std::string out = fmt::format("matches {}, seeds {}..{}\n", r.matches.size(), r.seeds.empty() ? 0 : r.seeds.front(),
                                  r.seeds.empty() ? 0 : r.seeds.back());
    out += fmt::format("  win rate: {:.1f}%\n", 100.0 * r.winRate);
    out += fmt::format("  match length: median {:.3f} s, 90th percentile {:.3f} s\n", r.medianLength, r.p90Length);
    for (const auto& [team, captures] : r.captures)
        out += fmt::format("  team {}: {} captures, {:.2f} a match\n", team, captures,
                           r.matches.empty() ? 0.0 : static_cast<double>(captures) / static_cast<double>(r.matches.size()));
    return out;
}

}  // namespace tf::app
