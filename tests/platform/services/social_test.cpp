/*
 * Checks the timing and callbacks of SocialSdk, with frames stepped by hand. Init only records a
 * request, and its completion callback runs once in a later frame whether initialisation worked or
 * not. Further tests cover the callback for the game being covered and shown, and a callback that
 * throws.
 */
#include <gtest/gtest.h>

#include "platform/services/services.h"
#include "support/test_engine.h"

namespace tf::engine {
namespace {

TEST(SocialSdk, InitialisationCompletesOnceOnTheNextFrame) {
    for (bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "working");
        test::TestEngine engine;
        ConfigureServices(*engine, {.socialInitFails = fails});
        auto& sdk = engine->Get<SocialSdk>();
        int completions = 0;
        bool initialisedAtCompletion = false;
        sdk.Init([&] {
            ++completions;
            // The state is read inside the callback, to show that it is already settled when the
            // callback runs.
            initialisedAtCompletion = sdk.IsInitialized();
        });
        EXPECT_EQ(completions, 0);  // never inside the call
        EXPECT_FALSE(sdk.IsInitialized());
        engine.Frames(1);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(initialisedAtCompletion, !fails);
        engine.Frames(5);
        EXPECT_EQ(completions, 1);
        sdk.ActivateApp();
        // After a failed initialisation the activation is not counted and a log entry is made
        // instead.
        EXPECT_EQ(sdk.Activations(), fails ? 0 : 1);
        EXPECT_EQ(engine.Log().Contains("before the SDK was initialised"), fails);
    }
}

struct Asker : Component {
    int completions = 0;
    std::int64_t completedInFrame = -1;
    void Update() override {
        // Asks in frame 2 only, so the completion frame can be compared with a known number: 3,
        // not 2.
        if (Time::FrameCount() != 2) return;
        Engine::Require().Get<SocialSdk>().Init([this] {
            ++completions;
            completedInFrame = Time::FrameCount();
        });
    }
};

TEST(SocialSdk, AskedDuringAFrameCompletesInTheFollowingOne) {
    test::TestEngine engine;
    Asker* asker = nullptr;
    engine.LoadScene([&] { asker = SceneObject::Create("asker")->AddComponent<Asker>(); });
    engine.Frames(2);
    EXPECT_EQ(asker->completions, 0);
    engine.Frames(3);
    EXPECT_EQ(asker->completions, 1);
    EXPECT_EQ(asker->completedInFrame, 3);
}

TEST(SocialSdk, HideCallbackHearsOfCoveringChanges) {
    test::TestEngine engine;
    auto& sdk = engine->Get<SocialSdk>();
    std::vector<bool> told;
    // The empty first argument shows that the completion callback may be left out.
    sdk.Init({}, [&](bool shown) {
        told.push_back(shown);
        Time::SetTimeScale(shown ? 1.0f : 0.0f);
    });
    // The callback hears of changes even before initialisation has completed.
    sdk.SetGameShown(false);
    EXPECT_EQ(Time::TimeScale(), 0.0f);
    engine.Frames(1);  // completes although the game is paused
    EXPECT_TRUE(sdk.IsInitialized());
    // Repeating the same state is not a change, so three calls give only two reports.
    sdk.SetGameShown(false);
    sdk.SetGameShown(true);
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    EXPECT_EQ(Time::TimeScale(), 1.0f);
}

TEST(SocialSdk, ThrowingCallbackIsLoggedAndOthersStillRun) {
    test::TestEngine engine;
    auto& sdk = engine->Get<SocialSdk>();
    int ran = 0;
    // The throwing callback is registered first, so the second runs only if the exception is
    // contained.
    sdk.Init([] { throw std::runtime_error("boom"); });
    sdk.Init([&] { ++ran; });
    engine.Frames(1);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(engine.Log().Contains("completion callback failed: boom"));
}

}  // namespace
}  // namespace tf::engine
