#pragma once
// Reports of the shards of a batch, played apart (other processes, other machines), made one.
#include <filesystem>
#include <string>
#include <vector>

#include "app/batch/batch.h"

namespace tf::app {

struct MergedBatch {
    BatchReportHead head;  // `missing`: the seeds of the batch that no report holds
    BatchResult result;  // every match of the reports, in seed order, and their statistics
    std::vector<std::string> warnings;  // e.g. seeds of the batch that no report holds
};

// Throws SimError naming the files when a report cannot be read, when reports differ in their level or
// options, or when two of them hold the same seed.
MergedBatch MergeBatchReports(const std::vector<std::filesystem::path>& files);

}  // namespace tf::app
