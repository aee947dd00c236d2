/*
 * Tests what the Analytics component reports and stores when its scene starts: the registration
 * day, the number of starts and the days since the first one. StartOn fixes the date, boots or
 * reloads the scene and runs a frame, and the tests then compare the journal of reports and the
 * preference store. The store outlives a reload, so repeated calls act as successive launches of
 * one install. Reports stay buffered until a flush, and the journal lists delivered ones before
 * buffered ones. Further tests cover the single instance, the source of the profile id and the
 * activation of the social SDK.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "levels/profile_analytics.h"
#include "levels_support.h"
#include "platform/services/social.h"
#include "platform/ui/widgets.h"

namespace tf {
namespace {

using namespace date::literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One start of the profile scene on a given day, over the engine's store as it is.
class ProfileStarts : public test::LevelsTest {
protected:
    // The date is set before the scene loads, so the start code already sees it. The first call
    // boots the engine and later ones reload scene 0 in it, which means that `scene` counts on the
    // first call alone.
    void StartOn(engine::CalendarDate day, const char* scene = "levels_profile.json") {
        e->Get<engine::Calendar>().SetFixedDate(day);
        if (!_booted) {
            Boot({{"Profile", scene}});
            _booted = true;
        } else {
            e->RequestLoad(0);
            e.Frames(1);  // the load happens at the end of this frame
        }
        // Both paths end with a frame run on the newly loaded scene, and the reports are checked
        // after it.
        e.Frames(1);
    }
    // Gives the ids of buffered profile reports in order. Events are skipped, and so is whatever a
    // flush has already delivered.
    std::vector<std::string> ProfileIds() {
        std::vector<std::string> out;
        for (const auto& r : Service().Buffered())
            if (r.kind == engine::AnalyticsRecord::Kind::Profile) out.push_back(r.profileId);
        return out;
    }
    // Moves the buffered reports to the delivered ones. They remain in the journal, but ProfileIds
    // starts again from nothing.
    void ClearReports() { Service().Flush(); }
    bool _booted = false;
};

TEST_F(ProfileStarts, TheFirstStartRegistersTheDayCountsOneAndHasPlayedNoDays) {
    StartOn(2024_y / date::May / 7);
    EXPECT_THAT(test::Journal(), ElementsAre("profile reg_day=07/05/2024", "event game_start count=1",
                                             "profile sessions_count+1", "profile days_in_game+0"));
    // The mark of a finished registration. Tests that store 101 themselves stand for an install
    // that has been started before.
    EXPECT_EQ(Store().GetInt("FirstTimeLog"), 101);
    EXPECT_EQ(Store().GetString("FirstPlayDate"), "07/05/2024");
    EXPECT_EQ(Store().GetInt("StartsCount"), 1);
    EXPECT_THAT(Service().Delivered(), IsEmpty()) << "the profile reports wait for a flush";

    const std::string id = Store().GetString("ProfileId");
    ASSERT_EQ(id.size(), 10u);
    // npos means that no character outside lowercase letters and digits was found.
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos) << id;
    // Three ids for three profile reports: registration day, session count and days in game.
    EXPECT_THAT(ProfileIds(), ElementsAre(id, id, id));
    EXPECT_EQ(Service().Buffered()[1].profileId, id) << "the event goes out under the id set just before";
}

// The identifier is the install's, drawn from the system: two installs started with the same seed differ,
// and a given draw always makes the same identifier without touching the match's random source.
TEST(ProfileIdentity, ComesFromTheInstallsEntropyNotTheMatchSeed) {
    // Starts a new install and returns the id it stored. `entropy` replaces the system's draw when
    // given, and `matchDraw` receives the next number of the match's random source after the
    // start.
    auto firstId = [](std::optional<std::uint64_t> entropy, std::uint64_t* matchDraw = nullptr) {
        app::RegisterAllTypes();
        test::TestEngine e(1);  // a fresh install: an empty store, the same seed every time
        // Has to come before Boot, because the id is made during the start. The value is copied
        // into the lambda, which therefore does not depend on the parameter.
        if (entropy) e->Get<engine::AnalyticsService>().SetEntropy([v = *entropy] { return v; });
        e->SetBuildList(test::SceneList({{"Profile", "levels_profile.json"}}));
        EXPECT_TRUE(e->Boot(0));
        e.Frames(1);
        if (matchDraw) *matchDraw = e->Rng().NextU32();
        return e->Get<engine::PrefStore>().GetString("ProfileId");
    };
    // Both installs use seed 1, so a difference can come only from the entropy.
    EXPECT_NE(firstId(std::nullopt), firstId(std::nullopt));
    std::uint64_t drawA = 0, drawB = 0;
    const std::string a = firstId(42, &drawA), b = firstId(42, &drawB);
    EXPECT_EQ(a, b);
    EXPECT_NE(firstId(43), a);
    EXPECT_EQ(drawA, drawB);
}

TEST_F(ProfileStarts, LaterStartsCountOnAndTheRegistrationIsNotRepeated) {
    StartOn(2024_y / date::May / 7);
    const std::string id = Store().GetString("ProfileId");
    StartOn(2024_y / date::May / 7);
    // Delivers the reports of the first two starts, so the ids checked below belong to the third
    // start alone.
    ClearReports();
    StartOn(2024_y / date::May / 11);
    // The session counter carries the running number of starts, +1, +2, +3, and not one per start.
    // From 7 to 11 May gives the final +4.
    EXPECT_THAT(
        test::Journal(),
        ElementsAre("profile reg_day=07/05/2024", "event game_start count=1", "profile sessions_count+1",
                    "profile days_in_game+0",  //
                    "event game_start count=2", "profile sessions_count+2", "profile days_in_game+0",
                    "event game_start count=3", "profile sessions_count+3", "profile days_in_game+4"));
    EXPECT_EQ(Store().GetString("ProfileId"), id);
    // Two ids, for sessions and days: the third start sends no registration report.
    EXPECT_THAT(ProfileIds(), ElementsAre(id, id));
    EXPECT_EQ(Store().GetString("FirstPlayDate"), "07/05/2024");
}

TEST_F(ProfileStarts, DaysInGameCountCalendarDaysEitherWay) {
    struct Case {
        const char* firstPlay;
        engine::CalendarDate today;
        int days;
    } cases[] = {
        {"07/05/2024", 2024_y / date::May / 11, 4},
        {"28/02/2024", 2024_y / date::March / 1, 2},
        {"31/12/2023", 2024_y / date::January / 1, 1},
        {"11/05/2024", 2024_y / date::May / 7, -4},  // a clock set back
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstPlay);
        // A fresh engine per case keeps the stored date and the start count of one case out of the
        // next.
        test::TestEngine engine;
        // Without this mark the start would register the install and store today's date in place
        // of the case's. Dates are day first: 28/02/2024 to 1 March is 2 days, since 2024 has a 29
        // February.
        engine::Prefs::SetInt("FirstTimeLog", 101);
        engine::Prefs::SetString("FirstPlayDate", c.firstPlay);
        engine->Get<engine::Calendar>().SetFixedDate(c.today);
        engine->SetBuildList(test::SceneList({{"Profile", "levels_profile.json"}}));
        ASSERT_TRUE(engine->Boot(0));
        engine.Frames(1);
        // The + flag writes the sign for zero and positive numbers too, matching the journal's
        // form: 4 gives "+4" and -4 gives "-4".
        EXPECT_EQ(test::Journal().back(), fmt::format("profile days_in_game{:+}", c.days));
    }
}

TEST_F(ProfileStarts, ADotSeparatorSpoilsTheStoredDateAndOnlyTheDaysReportFails) {
    // The separator goes into the date text when it is stored, so it must be changed before the
    // first start.
    e->Get<engine::Calendar>().SetDateSeparator(".");
    StartOn(2024_y / date::May / 7);
    EXPECT_EQ(Store().GetString("FirstPlayDate"), "07.05.2024");
    EXPECT_THAT(test::Journal(), ElementsAre("profile reg_day=07.05.2024", "event game_start count=1",
                                             "profile sessions_count+1"));
    // The message puts a 1 directly before and after the stored text, so 07.05.2024 shows up as
    // 107.05.20241.
    EXPECT_EQ(e.Log().Count("107.05.20241 is not valid date!"), 1u);
    EXPECT_EQ(e.Log().Count("Analytics"), 1u) << "the engine names the component";

    StartOn(2024_y / date::May / 8);
    EXPECT_EQ(e.Log().Count("107.05.20241 is not valid date!"), 2u) << "at every start";
    // The start is counted and the session reported before the date is read, so the failure costs
    // neither.
    EXPECT_EQ(Store().GetInt("StartsCount"), 2);
    EXPECT_THAT(test::Journal().back(), "profile sessions_count+2");
}

TEST_F(ProfileStarts, WithoutAStoredDateTheErrorShowsNoText) {
    Store().SetInt("FirstTimeLog", 101);
    e->Get<engine::Calendar>().SetDateSeparator(".");
    StartOn(2024_y / date::May / 7);
    // With no stored text between them, the two 1s of the message stand side by side.
    EXPECT_EQ(e.Log().Count("11 is not valid date!"), 1u);
    EXPECT_FALSE(Store().HasKey("FirstPlayDate"));
    // Today's date is written with the current separator before it is read back, so the same store
    // works once the slash returns.
    e->Get<engine::Calendar>().SetDateSeparator("/");
    StartOn(2024_y / date::May / 7);
    EXPECT_EQ(test::Journal().back(), "profile days_in_game+0") << "today stands in for the first day";
}

TEST_F(ProfileStarts, OfTwoAnalyticsTheInstanceKeepsTheFirstAndDestroysTheOtherComponentOnly) {
    Boot({{"Profile", "levels_two_analytics.json"}});
    // No frame has run yet and both components still exist. The first call to Instance() below is
    // what removes the second.
    ASSERT_EQ(FindObjectsOfType<Analytics>().size(), 2u);
    Analytics* instance = Analytics::Instance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetObject().Name(), "First Analytics");
    EXPECT_EQ(FindObjectsOfType<Analytics>().size(), 1u);
    // The label sits on the second object, so finding it shows that the object outlived its
    // Analytics component.
    ASSERT_NE(FindObjectOfType<engine::TextLabel>(), nullptr) << "the other object stays";
    EXPECT_EQ(FindObjectOfType<engine::TextLabel>()->GetObject().Name(), "Second Analytics");
    EXPECT_EQ(Analytics::Instance(), instance);
    e.Frames(1);
    EXPECT_EQ(Store().GetInt("StartsCount"), 1) << "one instance, one start";

    e->RequestLoad(0);
    e.Frames(1);
    EXPECT_NE(Analytics::Instance(), instance) << "the instance stayed with its scene";
    EXPECT_EQ(Analytics::Instance()->GetObject().Name(), "First Analytics");
    e->Quit();
    EXPECT_EQ(Analytics::Instance(), nullptr) << "nothing is made while quitting";
}

TEST_F(ProfileStarts, TheSocialSdkIsActivatedOnceInitialisedAndItsCoverPausesTheGame) {
    StartOn(2024_y / date::May / 7);
    auto& sdk = e->Get<engine::SocialSdk>();
    EXPECT_TRUE(sdk.IsInitialized());
    EXPECT_EQ(sdk.Activations(), 1) << "by the completion";
    // Hiding the game stops time by setting the scale to 0, and showing it again restores 1.
    sdk.SetGameShown(false);
    EXPECT_EQ(e->TimeScale(), 0.0f);
    sdk.SetGameShown(true);
    EXPECT_EQ(e->TimeScale(), 1.0f);

    // The SDK belongs to the engine and stays initialised over the reload, so this start activates
    // it without waiting for a completion.
    StartOn(2024_y / date::May / 7);
    EXPECT_EQ(sdk.Activations(), 2) << "already initialised: activated at once";
    EXPECT_EQ(e.Log().Count("failed to initialise"), 0u);
}

TEST_F(ProfileStarts, ASocialSdkThatDoesNotInitialiseIsLogged) {
    // Set before the start, because the start is what begins the initialisation.
    e->Get<engine::SocialSdk>().SetFailInitialization(true);
    StartOn(2024_y / date::May / 7);
    e.Frames(1);
    EXPECT_EQ(e.Log().Count("social SDK failed to initialise"), 1u);
    EXPECT_EQ(e->Get<engine::SocialSdk>().Activations(), 0);
    EXPECT_EQ(Store().GetInt("StartsCount"), 1) << "the reports do not depend on it";
}

}  // namespace
}  // namespace tf
