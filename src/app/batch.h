#pragma once
// Many seeded matches of one level on worker threads, each with its own engine and scratch data folder.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/sim.h"

namespace tf::app {

struct BatchOptions {
    SimOptions sim;  // seeds sim.seed … sim.seed + matches − 1; its data folder and output files are not used
    int matches = 1;
    int jobs = 1;
};

struct BatchResult {
    std::vector<std::uint64_t> seeds;
    std::vector<MatchSummary> matches;  // in seed order, whatever thread played them
    double winRate = 0.0;               // matches the player's side won, of all
    double medianLength = 0.0;
    double p90Length = 0.0;  // nearest rank
    std::map<std::string, int> captures;  // per team, over all matches
};

// Throws SimError when a match cannot start (the first by seed).
BatchResult RunBatch(const BatchOptions& options);

std::string FormatBatch(const BatchResult& result);

}  // namespace tf::app
