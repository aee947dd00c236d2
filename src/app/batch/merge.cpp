/*
 * Joins several batch reports into one whose matches stand in seed order. The reports are read
 * first, then checked for equal options, then indexed by seed, which both finds duplicates and
 * sorts the matches. After the statistics are tallied, reports of one batch are searched for seeds
 * that none of them holds, while reports of different batches get a head of their own.
 */
#include "app/batch/merge.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>

#include <fmt/format.h>

namespace tf::app {

namespace {
using ojson = nlohmann::ordered_json;

struct Part {
    std::string file;
    BatchReportHead head;
    BatchResult result;
};

Part Read(const std::filesystem::path& path) {
    Part p{path.string(), {}, {}};
    p.head = ReadBatchReportFile(path, p.result, "merge");
    return p;
}
}  // namespace

MergedBatch MergeBatchReports(const std::vector<std::filesystem::path>& files) {
    if (files.empty()) throw SimError{"merge: no report given", 2};
    std::vector<Part> parts;
    for (const auto& f : files) parts.push_back(Read(f));

    // Comparing each report with the first is enough, since options equal to the first's are equal
    // to one another.
    const Part& first = parts.front();
    for (const Part& p : parts) {
        if (p.head.options == first.head.options) continue;
        std::string differ;
        for (const auto& [key, value] : first.head.options.items())
            if (p.head.options.value(key, ojson()) != value)
                differ += fmt::format("{}{} {} against {}", differ.empty() ? "" : ", ", key, value.dump(),
                                      p.head.options.value(key, ojson()).dump());
        // The loop above walks the first report's keys; this one adds those that `p` alone has.
        for (const auto& [key, value] : p.head.options.items())
            if (!first.head.options.contains(key))
                differ += fmt::format("{}{} {} against none", differ.empty() ? "" : ", ", key, value.dump());
        throw SimError{fmt::format("merge: {} and {} are of different runs ({})", first.file, p.file, differ), 1};
    }

    // Which report holds each seed: a seed twice means shards that overlap, or one report given twice.
    std::map<std::uint64_t, std::pair<const Part*, std::size_t>> bySeed;
    // The map points into `parts`, which must not grow from here on, or the pointers would dangle.
    for (const Part& p : parts)
        for (std::size_t i = 0; i < p.result.seeds.size(); ++i) {
            const auto [at, fresh] = bySeed.try_emplace(p.result.seeds[i], &p, i);
            if (!fresh)
                throw SimError{fmt::format("merge: {} and {} both hold seed {}", at->second.first->file, p.file,
                                           p.result.seeds[i]),
                               1};
        }

    MergedBatch m;
    m.head = first.head;
    // The head is copied from the first report, but the merged result is no longer that one shard.
    m.head.shard.reset();
    // The map yields ascending seeds, and pushing both vectors together keeps match i belonging to
    // seed i.
    for (const auto& [seed, where] : bySeed) {
        m.result.seeds.push_back(seed);
        m.result.matches.push_back(where.first->result.matches[where.second]);
    }
    Tally(m.result);

    // Shards of one batch: say which of its seeds are missing. Reports of different batches (whose seeds
    // do not overlap) make a batch of their own.
    const bool oneBatch = std::all_of(parts.begin(), parts.end(), [&](const Part& p) {
        return p.head.batchSeed == first.head.batchSeed && p.head.batchMatches == first.head.batchMatches;
    });
    if (!oneBatch) {
        // The lowest seed and the number of matches stand for the new batch; its seeds may have
        // gaps, which are not reported.
        m.head.batchSeed = m.result.seeds.empty() ? 0 : m.result.seeds.front();
        m.head.batchMatches = static_cast<int>(m.result.seeds.size());
        return m;
    }
    const int missing = first.head.batchMatches - static_cast<int>(m.result.seeds.size());
    if (missing > 0) {
        std::uint64_t from = first.head.batchSeed;
        std::string gaps;
        int shown = 0;
        // Walks the sorted seeds plus one step past the end, which closes the last gap. For a
        // batch of 6 from seed 10 holding 10, 11 and 14, the gaps are 12..13 and 15.
        for (std::size_t i = 0; i <= m.result.seeds.size(); ++i) {
            const std::uint64_t to = i < m.result.seeds.size()
                                         ? m.result.seeds[i]
                                         : first.head.batchSeed + static_cast<std::uint64_t>(first.head.batchMatches);
            if (to > from) m.head.missing.emplace_back(from, to - 1);
            // `missing` gets each gap, the warning text the first five; `shown` counts on so that
            // a sixth adds the dots.
            if (to > from && shown++ < 5)
                gaps += fmt::format("{}{}", gaps.empty() ? "" : ", ",
                                    to - from == 1 ? fmt::format("{}", from) : fmt::format("{}..{}", from, to - 1));
            from = to + 1;
        }
        m.warnings.push_back(fmt::format("merge: {} of the batch's {} matches are in no report (seeds {}{})", missing,
                                         first.head.batchMatches, gaps, shown > 5 ? ", ..." : ""));
    }
    return m;
}

}  // namespace tf::app
