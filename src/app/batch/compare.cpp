/*
 * Loads two batch reports and writes a text that sets B against A. Reports of different scenes or
 * seeds are refused unless forced; then come the options that differ, the shares of wins and
 * undecided matches, the lengths and the distinct outcomes. Shares go through a two-proportion
 * test and lengths through a rank test, and both verdicts are worded by the same helper. The text
 * grows in one string, so the order of the steps is the order of the printed lines.
 */
#include "app/batch/compare.h"

#include <algorithm>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "app/batch/batch.h"
#include "app/batch/stats.h"

namespace tf::app {

namespace {
using ojson = nlohmann::ordered_json;

struct Side {
    std::string file;
    BatchReportHead head;
    BatchResult result;
};

// The reader returns the head and fills `s.result` by reference, so `s` has to exist before the
// call.
Side Read(const std::filesystem::path& path) {
    Side s{path.string(), {}, {}};
    s.head = ReadBatchReportFile(path, s.result, "compare");
    return s;
}

// 5 of 10 gives "50.0% (23.7-76.3%)". With n 0 the division is skipped and the interval is the
// widest, 0 to 100%.
std::string Share(std::int64_t k, std::int64_t n) {
    const Interval i = WilsonInterval(k, n);
    return fmt::format("{:.1f}% ({:.1f}-{:.1f}%)", n ? 100.0 * static_cast<double>(k) / static_cast<double>(n) : 0.0,
                       100.0 * i.low, 100.0 * i.high);
}

// The unrounded p decides: 0.0496 prints as 0.050 and still counts as significant.
std::string Verdict(const TestResult& t) {
    return fmt::format("p {:.3f}, {}", t.p, t.p < kSignificance ? "significant" : "not significant");
}
}  // namespace

std::string CompareBatchReports(const CompareOptions& options) {
    const Side a = Read(options.first), b = Read(options.second);
    // A report without a scene yields null, so two such reports count as equal.
    const ojson sceneA = a.head.options.value("scene", ojson()), sceneB = b.head.options.value("scene", ojson());
    if (!options.force && sceneA != sceneB)
        throw SimError{fmt::format("compare: {} and {} are of different scenes ({} against {}); --force compares them "
                                   "anyway",
                                   a.file, b.file, sceneA.dump(), sceneB.dump()),
                       1};
    // The vectors must agree in order as well as in content.
    if (!options.force && a.result.seeds != b.result.seeds)
        throw SimError{fmt::format("compare: {} and {} are of different seeds ({} matches from {} against {} from {}); "
                                   "--force compares them anyway",
                                   a.file, b.file, a.result.seeds.size(),
                                   a.result.seeds.empty() ? 0 : a.result.seeds.front(), b.result.seeds.size(),
                                   b.result.seeds.empty() ? 0 : b.result.seeds.front()),
                       1};

    const auto na = static_cast<std::int64_t>(a.result.matches.size());
    const auto nb = static_cast<std::int64_t>(b.result.matches.size());
    std::string out = fmt::format("compare A {} ({} matches) with B {} ({} matches)\n", a.file, na, b.file, nb);
    // What differs in the options: the change being measured, or a reason the two should not be compared.
    std::set<std::string> keys;
    for (const auto& [key, value] : a.head.options.items()) keys.insert(key);
    for (const auto& [key, value] : b.head.options.items()) keys.insert(key);
    for (const std::string& key : keys) {
        // A key that one side lacks shows as null there, and equals a key that holds null.
        const ojson va = a.head.options.value(key, ojson()), vb = b.head.options.value(key, ojson());
        if (va != vb) out += fmt::format("  {}: A {}, B {}\n", key, va.dump(), vb.dump());
    }
    // With 100 matches each, 50 wins in A and 60 in B print "+10.0 points" and p 0.155, not
    // significant. B goes first into the test so that its sign would agree with B minus A.
    auto rate = [&](const std::string& what, std::int64_t ka, std::int64_t kb) {
        const double pa = na ? static_cast<double>(ka) / static_cast<double>(na) : 0.0;
        const double pb = nb ? static_cast<double>(kb) / static_cast<double>(nb) : 0.0;
        out += fmt::format("  {}: A {}, B {}; B {:+.1f} points, {}\n", what, Share(ka, na), Share(kb, nb),
                           100.0 * (pb - pa), Verdict(TwoProportionTest(kb, nb, ka, na)));
    };
    rate("player's side wins", a.result.playerWins, b.result.playerWins);
    std::set<std::string> teams;
    for (const auto& [team, wins] : a.result.wins) teams.insert(team);
    for (const auto& [team, wins] : b.result.wins) teams.insert(team);
    for (const std::string& team : teams) {
        // A team that appears in just one report's wins counts as 0 in the other.
        const auto wa = a.result.wins.find(team), wb = b.result.wins.find(team);
        rate(fmt::format("team {} wins", team), wa == a.result.wins.end() ? 0 : wa->second,
             wb == b.result.wins.end() ? 0 : wb->second);
    }
    rate("undecided", a.result.undecided, b.result.undecided);
    // The rank test needs the whole samples, not the medians, so its verdict can differ from what
    // the medians suggest.
    std::vector<double> la, lb;
    for (const MatchSummary& m : a.result.matches) la.push_back(m.length);
    for (const MatchSummary& m : b.result.matches) lb.push_back(m.length);
    out += fmt::format(
        "  match length: A median {:.3f} s (90th percentile {:.3f} s), B median {:.3f} s (90th percentile {:.3f} s); "
        "B {:+.3f} s, {} (rank test)\n",
        a.result.medianLength, a.result.p90Length, b.result.medianLength, b.result.p90Length,
        b.result.medianLength - a.result.medianLength, Verdict(RankSumTest(lb, la)));
    out += fmt::format("  distinct outcomes: A {}, B {}\n", a.result.distinctOutcomes, b.result.distinctOutcomes);
    return out;
}

}  // namespace tf::app
