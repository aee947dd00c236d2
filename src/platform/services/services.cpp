#include "platform/services/services.h"

namespace tf::engine {

void ConfigureServices(Engine& engine, const ServiceOptions& options) {
    Engine::Scope scope(engine);  // the store's complaints belong on this engine's log
    auto& calendar = engine.Get<Calendar>();
    if (options.today)
        calendar.SetFixedDate(*options.today);
    else
        calendar.UseSystemClock();
    calendar.SetDateSeparator(options.dateSeparator);
    engine.Get<SocialSdk>().SetFailInitialization(options.socialInitFails);
    auto& prefs = engine.Get<PrefStore>();
    auto& analytics = engine.Get<AnalyticsService>();
    if (options.dataDir) {
        prefs.Open(*options.dataDir / kPrefsFileName, options.dataLockWait);
        // A run that may not save its preferences writes no analytics either: its profile may not be the
        // one the folder keeps.
        analytics.SetOutput(prefs.FolderInUse() ? std::filesystem::path()
                                                : *options.dataDir / kAnalyticsFileName);
    } else {
        prefs.Close();
        analytics.SetOutput({});
    }
}

}  // namespace tf::engine
