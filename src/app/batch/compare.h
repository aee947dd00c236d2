#pragma once
// Two batch reports side by side: what a change of a level or of the autopilot did to who wins and how long
// matches last, and whether each difference is more than the seeds' chance.
#include <filesystem>
#include <string>

namespace tf::app {

struct CompareOptions {
    std::filesystem::path first, second;
    bool force = false;  // compare reports of different scenes or seed sets too
};

// The comparison as text: the player's side's win rate, each team's wins (two-proportion tests), the
// undecided share and the lengths (a rank test), each with both values, the difference and its p.
// Throws SimError (exit 1) naming the file when a report cannot be read, and when the reports are of
// different scenes or seeds and `force` is off.
std::string CompareBatchReports(const CompareOptions& options);

}  // namespace tf::app
