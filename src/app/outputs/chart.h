#pragma once
// Each team's points over time as an SVG picture, drawn from a run report's once-a-second samples.
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace tf::app {

// One panel per level of `report` (a document RunReport::Finish made), stacked top to bottom: a title, axes
// with tick labels (seconds into the level, points), one polyline per team in its colour and a legend.
std::string ChartSvg(const nlohmann::ordered_json& report);

class OutputFile;
// Writes and commits `file`; throws std::runtime_error naming the file when it cannot be written.
void WriteChart(OutputFile& file, const nlohmann::ordered_json& report);

}  // namespace tf::app
