#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/engine.h"
#include "platform/services/analytics.h"
#include "platform/services/data_dir.h"
#include "platform/services/dates.h"
#include "platform/services/prefs.h"
#include "platform/services/social.h"

namespace tf::engine {

// How the runner sets up one engine's services before its first scene loads.
struct ServiceOptions {
    // The data directory (see DataDirectory()); none keeps preferences in memory and analytics unwritten.
    std::optional<std::filesystem::path> dataDir{};
    // Today's date for the whole run (`--date`); none: the machine's local date.
    std::optional<CalendarDate> today{};
    std::string dateSeparator = "/";
    // How long to wait for another process of the game that uses the data folder (see PrefStore::Open).
    std::chrono::milliseconds dataLockWait = PrefStore::kLockWait;
    bool socialInitFails = false;
};

inline constexpr const char* kPrefsFileName = "prefs.sqlite";
inline constexpr const char* kAnalyticsFileName = "analytics.jsonl";

// Opens `<dataDir>/prefs.sqlite`, points analytics at `<dataDir>/analytics.jsonl` and sets the calendar
// and the social SDK. Problems with the store are logged on the engine's log; the engine runs anyway.
void ConfigureServices(Engine& engine, const ServiceOptions& options);

}  // namespace tf::engine
