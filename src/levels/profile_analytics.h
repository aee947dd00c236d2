#pragma once
#include <string>
#include <string_view>

#include "platform/game_api.h"
#include "platform/services/analytics.h"

namespace tf {

// The preference keys of the profile reports.
class AnalyticPrefs {
public:
    AnalyticPrefs() = delete;
    static constexpr std::string_view FirstTimeLog = "FirstTimeLog";
    static constexpr std::string_view FirstPlayDate = "FirstPlayDate";
    static constexpr std::string_view ProfileID = "ProfileId";
    static constexpr std::string_view StartsCount = "StartsCount";
    static std::string_view FirstTimeLogPref() { return FirstTimeLog; }
    static std::string_view FirstPlayDatePref() { return FirstPlayDate; }
    static std::string_view ProfileIDPref() { return ProfileID; }
    static std::string_view StartsCountPref() { return StartsCount; }
};

// Reports the player's profile each time its scene starts: the registration day (first start only),
// the start count and the days since the first start, each profile update under the stored profile id.
class Analytics : public Singleton<Analytics> {
public:
    static constexpr std::string_view IDGenerationChars = "abcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr int ProfileIdLength = 10;
    static constexpr std::string_view DatePattern = "dd/MM/yyyy";

protected:
    // Takes the place of the single-instance creation step: the component stays with its scene.
    void Awake() override {}
    // Before the first frame: the three reports, in order. An unreadable first-play date ends them
    // with an argument error after the first two have gone out.
    void Start() override;

private:
    void TrySendRegDayEvent();
    void SendGameStartCountEvent();
    void SendDaysPlayedEvent();
    static void SendAnalyticsEvents(std::string_view eventName, engine::EventParams eventProps);
    void ReportUserProfile(const engine::UserProfile& userProfile);
    std::string GetProfileId();
    static std::string GenerateProfileId(int length);

    std::string _profileId;
};

// Starts the social SDK when its scene is created; while the SDK covers the game, the game is paused.
class AnalyticsSetupG : public Component {
protected:
    void Awake() override;
};

}  // namespace tf
