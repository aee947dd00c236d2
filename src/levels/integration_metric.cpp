/*
 * Reports level starts and finishes to the analytics service and keeps two small records in the
 * preference store: the number of game starts and a day of the month. The two sides are separate,
 * so neither stored value is part of a level event. Reports are built from the arguments alone,
 * which leaves the caller to pass matching values for a start and its finish.
 */
#include "levels/integration_metric.h"

#include "platform/services/dates.h"
#include "platform/services/prefs.h"

namespace tf {

namespace {
using engine::Prefs;

// Looked up for each report, so an IntegrationMetric holds no reference to the service and can be
// constructed before there is one.
engine::AnalyticsService& Service() {
    return engine::Engine::Require().Get<engine::AnalyticsService>();
}
}  // namespace

void IntegrationMetric::OnGameStart() {
    CountSession();
}

void IntegrationMetric::OnLevelStart(int levelNumber, std::string_view levelName, int levelCount,
                                     int isLevelRandom, int levelLoop) {
    auto& service = Service();
    service.ReportEvent("level_start",
                        CreateLevelProperty(levelNumber, levelName, levelCount, isLevelRandom, levelLoop));
    service.Flush();
}

void IntegrationMetric::OnLevelComplete(int levelComplitioTime, int levelNumber, std::string_view levelName,
                                        int levelCount, int levelRandom, std::string_view result,
                                        int levelLoop, int progress) {
    auto& service = Service();
    // The names of these parameters are what the receiving side sees. The string views are turned
    // into strings, so the parameters do not depend on the caller's buffers.
    service.ReportEvent("level_finish", {{"level_number", levelNumber},
                                         {"time", levelComplitioTime},
                                         {"level_name", std::string(levelName)},
                                         {"level_count", levelCount},
                                         {"level_random", levelRandom},
                                         {"result", std::string(result)},
                                         {"level_loop", levelLoop},
                                         {"progress", progress}});
    service.Flush();
}

void IntegrationMetric::SetUserProperty() {
    // The presence of the key decides, not its value, so the first day stored stays for good.
    if (!Prefs::HasKey(_regDay)) RegDay();
}

void IntegrationMetric::RegDay() {
    Prefs::SetInt(_regDay, engine::Dates::DayOfMonth());
}

engine::EventParams IntegrationMetric::CreateLevelProperty(int levelNumber, std::string_view levelName,
                                                           int levelCount, int isLevelRandom,
                                                           int levelLoop) const {
    // "level_Loop" with a capital L, unlike the finish report's "level_loop": the dashboards know both.
    return {{"level_number", levelNumber},
            {"level_name", std::string(levelName)},
            {"level_count", levelCount},
            {"level_random", isLevelRandom},
            {"level_Loop", levelLoop}};
}

int IntegrationMetric::CountSession() {
    // With nothing stored the count starts at 1; with 4 stored it becomes 5. The new count is
    // written back at once, and SessionCount stays 0 until this has run.
    const int count = Prefs::HasKey(SessionCountName) ? Prefs::GetInt(SessionCountName) + 1 : 1;
    Prefs::SetInt(SessionCountName, count);
    SessionCount = count;
    return count;
}

}  // namespace tf
