/*
 * Sends the player's profile to the analytics service at scene start and brings up the social SDK.
 * The order of the three start reports matters: the registration step writes the first-play date
 * that the days-played step reads back. The flag, date, count and id are kept in preferences
 * between runs, and profile updates pass through one method that sets the id before it reports.
 * The social SDK set-up is a component of its own and shares none of this state.
 */
#include "levels/profile_analytics.h"

#include <stdexcept>

#include "levels/save_system.h"
#include "platform/services/dates.h"
#include "platform/services/prefs.h"
#include "platform/services/social.h"

namespace tf {

namespace {
using engine::Dates;
using engine::Prefs;

engine::AnalyticsService& Service() {
    return Engine::Require().Get<engine::AnalyticsService>();
}
}  // namespace

void Analytics::Start() {
    TrySendRegDayEvent();
    SendGameStartCountEvent();
    SendDaysPlayedEvent();
}

void Analytics::TrySendRegDayEvent() {
    if (CustomPrefs::GetBool(AnalyticPrefs::FirstTimeLogPref())) return;
    // Set before the report goes out, so a later start returns above whatever became of this one.
    CustomPrefs::SetBool(AnalyticPrefs::FirstTimeLogPref(), true);
    const std::string today = Dates::Format(Dates::Today(), DatePattern);
    Prefs::SetString(AnalyticPrefs::FirstPlayDatePref(), today);
    engine::UserProfile profile;
    profile.ApplyCustomAttribute("reg_day", today);
    ReportUserProfile(profile);
}

void Analytics::SendGameStartCountEvent() {
    // An absent key counts as 0, so the first start reports 1. The new total is stored before it
    // is sent, and the next start goes on from it.
    const int count = Prefs::GetInt(AnalyticPrefs::StartsCountPref(), 0) + 1;
    Prefs::SetInt(AnalyticPrefs::StartsCountPref(), count);
    SendAnalyticsEvents("game_start", {{"count", count}});
    engine::UserProfile profile;
    // The delta is the new total, not 1: the dashboards add it up that way.
    profile.ApplyCustomCounter("sessions_count", count);
    ReportUserProfile(profile);
}

void Analytics::SendDaysPlayedEvent() {
    const bool stored = Prefs::HasKey(AnalyticPrefs::FirstPlayDatePref());
    const std::string text = stored ? Prefs::GetString(AnalyticPrefs::FirstPlayDatePref())
                                    : Dates::Format(Dates::Today(), DatePattern);
    const auto firstDay = Dates::ParseExact(text, DatePattern);
    if (!firstDay)
        throw std::invalid_argument("1" + (stored ? text : std::string()) + "1 is not valid date!");
    engine::UserProfile profile;
    profile.ApplyCustomCounter("days_in_game", Dates::DaysBetween(*firstDay, Dates::Today()));
    ReportUserProfile(profile);
}

void Analytics::SendAnalyticsEvents(std::string_view eventName, engine::EventParams eventProps) {
    Service().ReportEvent(eventName, std::move(eventProps));
}

void Analytics::ReportUserProfile(const engine::UserProfile& userProfile) {
    auto& service = Service();
    // The id must be set before the report, which is sent under whatever id the service then
    // holds.
    service.SetProfileId(GetProfileId());
    service.ReportProfile(userProfile);
}

std::string Analytics::GetProfileId() {
    // An existing key wins whatever it holds, even an empty string; only an absent key leads to a
    // new id.
    if (Prefs::HasKey(AnalyticPrefs::ProfileIDPref())) {
        _profileId = Prefs::GetString(AnalyticPrefs::ProfileIDPref());
    } else {
        _profileId = GenerateProfileId(ProfileIdLength);
        // Stored at once, so the next report of the same start already reads this id back.
        Prefs::SetString(AnalyticPrefs::ProfileIDPref(), _profileId);
    }
    return _profileId;
}

std::string Analytics::GenerateProfileId(int length) {
    // A generator of its own, seeded once per install from the system: two installs never share an
    // identifier, and the match's own draws do not depend on whether one had to be made.
    engine::RandomSource generator(Service().DrawEntropy());
    const int alphabet = static_cast<int>(IDGenerationChars.size());
    std::string id;
    id.reserve(static_cast<std::size_t>(length > 0 ? length : 0));
    // The drawn index must stay within 0 to 35, as the alphabet has 36 characters. A length of 0
    // or less skips the loop and gives an empty id.
    for (int i = 0; i < length; ++i)
        id += IDGenerationChars[static_cast<std::size_t>(generator.Range(0, alphabet))];
    return id;
}

void AnalyticsSetupG::Awake() {
    // The callbacks outlive this component (the SDK belongs to the engine), so they hold the engine only.
    Engine* engine = &Engine::Require();
    auto& sdk = engine->Get<engine::SocialSdk>();
    // With the SDK already up, activating it is enough: no second Init, and no second pair of
    // callbacks.
    if (sdk.IsInitialized()) {
        sdk.ActivateApp();
        return;
    }
    sdk.Init(
        [engine] {
            // Completion does not mean success, so the state is asked again before activating.
            auto& s = engine->Get<engine::SocialSdk>();
            if (s.IsInitialized())
                s.ActivateApp();
            else
                Log::Error("social SDK failed to initialise");
        },
        [engine](bool gameShown) { engine->SetTimeScale(gameShown ? 1.0f : 0.0f); });
}

}  // namespace tf
