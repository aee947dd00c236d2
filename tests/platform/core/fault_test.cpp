/*
 * Throws from one hook or callback at a time and checks that the exception is logged with type,
 * hook and object name while the frames go on. One string picks the place where Thrower fails and
 * is also part of the expected log line, so the names in the test's list, in Thrower and in the
 * engine's messages must match exactly. A Probe on the same object shows that its sibling keeps
 * being updated.
 */
#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "probe.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using engine::SceneObject;

struct Thrower : engine::Component {
    std::string in;  // the hook that throws
    engine::Event<Thrower> Poked;
    void Check(const char* hook) {
        if (in == hook) throw std::runtime_error("boom");
    }
    void Awake() override { Check("Awake"); }
    void OnEnable() override { Check("OnEnable"); }
    // The last four cases are no hooks of their own, so Start sets them up: two routines, a
    // delayed call and an event handler.
    void Start() override {
        Check("Start");
        if (in == "routine" || in == "routine condition") StartRoutine(Step(in == "routine"));
        if (in == "delayed call") Invoke(&Thrower::Delayed, 0.0f);
        if (in == "event handler") {
            Poked.Subscribe<&Thrower::Handler>(this);
            Poked.Invoke();
        }
    }
    void FixedUpdate() override { Check("FixedUpdate"); }
    void Update() override { Check("Update"); }
    void LateUpdate() override { Check("LateUpdate"); }
    void OnDisable() override { Check("OnDisable"); }
    void OnDestroy() override { Check("OnDestroy"); }
    void OnApplicationQuit() override { Check("OnApplicationQuit"); }
    void Delayed() { throw std::runtime_error("boom"); }
    void Handler() { throw std::runtime_error("boom"); }
    static engine::Routine Step(bool inBody) {
        // Waiting once moves the throw out of StartRoutine, so it escapes while the engine resumes
        // the routine or tests its condition.
        co_await engine::NextFrame{};
        if (inBody) throw std::runtime_error("boom");
        co_await engine::WaitUntil{[]() -> bool { throw std::runtime_error("boom"); }};
    }
};

TEST(Faults, WhatEscapesAHookIsLoggedWithNamesAndTheFrameGoesOn) {
    for (const char* hook : {"Awake", "OnEnable", "Start", "FixedUpdate", "Update", "LateUpdate", "OnDisable",
                             "OnDestroy", "OnApplicationQuit", "routine", "routine condition", "delayed call",
                             "event handler"}) {
        SCOPED_TRACE(hook);
        Journal j;
        // Leaves Update as the one hook of the Probe that is recorded, so the journal's size is
        // the number of its updates.
        j.ignored = {"ctor", "Awake", "OnEnable", "Start", "FixedUpdate", "LateUpdate", "OnDisable", "OnDestroy",
                     "OnApplicationQuit"};
        TestEngine t;
        // At 50 frames per second each frame holds one fixed step, which the FixedUpdate case
        // needs in order to throw.
        t->SetTargetFrameRate(50);
        t.LoadScene([&] {
            SceneObject* bad = SceneObject::Create("Bad");
            // Set before the scene wakes, so even Awake finds the name.
            bad->AddComponent<Thrower>()->in = hook;
            bad->AddComponent<Probe>("after", j);
        });
        t.Frames(3);
        t->Quit();  // OnApplicationQuit, then OnDisable and OnDestroy
        const std::string expected = std::string("exception in Thrower.") + hook + " on \"Bad\": boom";
        // Per-frame hooks throw on every frame, the others once.
        EXPECT_EQ(t.Log().Count(expected), t.Log().Texts().size()) << ::testing::PrintToString(t.Log().Texts());
        EXPECT_GE(t.Log().Count(expected), 1u);
        EXPECT_EQ(j.Take().size(), 3u);  // the sibling's Update on every frame it was alive
    }
}

TEST(Faults, ANonStandardExceptionIsStillContained) {
    struct Odd : engine::Component {
        // An int has no what() to report, so the log can say no more than "unknown exception",
        // once for each of the two frames.
        void Update() override { throw 42; }
    };
    TestEngine t;
    t.LoadScene([] { SceneObject::Create("Odd")->AddComponent<Odd>(); });
    t.Frames(2);
    EXPECT_EQ(t.Log().Count("exception in Odd.Update on \"Odd\": unknown exception"), 2u);
}

}  // namespace
}  // namespace tf::test
