// merge's report reader: any bytes are either a report or a std::runtime_error saying why not; a report
// that reads is written back as merge writes it, and that reads again to the same matches and totals.
#include <stdexcept>

#include "app/batch/batch.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tf::app;
    BatchResult result;
    BatchReportHead head;
    try {
        head = ReadBatchReport(tf::fuzz::Text(data, size), result);
    } catch (const std::runtime_error&) {
        return 0;
    }
    if (result.seeds.size() != result.matches.size()) tf::fuzz::Broken("a seed for each match", "");
    for (const auto& [team, n] : result.captures)
        if (n < 0) tf::fuzz::Broken("captures below zero", team);
    const std::string written = BatchReport(head, result).dump(2);
    BatchResult again;
    try {
        ReadBatchReport(written, again);
    } catch (const std::runtime_error& e) {
        tf::fuzz::Broken("the written report does not read", written + "\n" + e.what());
    }
    if (again.seeds != result.seeds || FormatBatch(again) != FormatBatch(result) ||
        again.captures != result.captures)
        tf::fuzz::Broken("the written report reads otherwise", written);
    return 0;
}
