/*
 * Runs small scenes through the engine and compares the exact sequence of component hooks, from
 * loading and waking through frames to destruction, unloading and quitting. Probes write
 * "tag.Hook" to a journal as each hook runs, and code given to On runs inside that hook after its
 * entry, so its effects follow the hook that caused them. Taking the journal empties it, which
 * splits a test into phases, and hooks listed as ignored are left out. Time is part of the setup:
 * a fixed step is 0.02 s, so the frame rate decides which frames contain one.
 */
#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "probe.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using engine::SceneObject;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Lifecycle, LoadConstructsAllThenWakesObjectByObjectDepthFirst) {
    Journal j;  // before the engine: its teardown still writes
    TestEngine t;
    t.LoadScene([&] {
        Probe* a1 = MakeProbe(j, "A", "a1");
        a1->GetObject().AddComponent<Probe>("a2", j)->SetEnabled(false);
        MakeProbe(j, "A/C", "c", &a1->GetTransform());
        MakeProbe(j, "B", "b")->GetObject().SetActive(false);
        MakeProbe(j, "D", "d");
    });
    // Each component gets Awake and OnEnable before the next one wakes. a2 is disabled and wakes
    // without OnEnable; b's object is inactive, so only its constructor runs.
    EXPECT_THAT(j.Take(), ElementsAre("a1.ctor", "a2.ctor", "c.ctor", "b.ctor", "d.ctor",  //
                                      "a1.Awake", "a1.OnEnable", "a2.Awake",              //
                                      "c.Awake", "c.OnEnable", "d.Awake", "d.OnEnable"));
    // One frame at 60 fps lasts about 0.0167 s, less than a fixed step, so no FixedUpdate is
    // expected.
    t.Frames(1);
    // Start before the first Update, live components only.
    EXPECT_THAT(j.Take(), ElementsAre("a1.Start", "c.Start", "d.Start", "a1.Update", "c.Update", "d.Update",
                                      "a1.LateUpdate", "c.LateUpdate", "d.LateUpdate"));
}

TEST(Lifecycle, LaterActivationAndEnablingWakeOnceAndStartBeforeTheNextUpdate) {
    Journal j;
    TestEngine t;
    j.ignored = {"FixedUpdate"};
    Probe *b = nullptr, *off = nullptr;
    t.LoadScene([&] {
        b = MakeProbe(j, "B", "b");
        b->GetObject().SetActive(false);
        off = MakeProbe(j, "Off", "off");
        off->SetEnabled(false);
    });
    t.Frames(1);
    j.Take();

    b->GetObject().SetActive(true);
    off->SetEnabled(true);
    // b's object was inactive during the load, so its Awake comes only now. The disabled component
    // already woke with the scene and gets OnEnable alone.
    EXPECT_THAT(j.Take(), ElementsAre("b.Awake", "b.OnEnable", "off.OnEnable"));
    t.Frames(1);
    EXPECT_THAT(j.Take(), ElementsAre("b.Start", "off.Start", "b.Update", "off.Update", "b.LateUpdate",
                                      "off.LateUpdate"));

    b->GetObject().SetActive(false);
    b->GetObject().SetActive(true);
    EXPECT_THAT(j.Take(), ElementsAre("b.OnDisable", "b.OnEnable"));  // no second Awake
}

TEST(Lifecycle, DeactivatingAParentDisablesTheWholeSubtree) {
    Journal j;
    TestEngine t;
    Probe *p = nullptr, *c = nullptr, *g = nullptr;
    t.LoadScene([&] {
        p = MakeProbe(j, "P", "p");
        c = MakeProbe(j, "C", "c", &p->GetTransform());
        g = MakeProbe(j, "G", "g", &c->GetTransform());
    });
    t.Frames(1);
    j.Take();
    p->GetObject().SetActive(false);
    EXPECT_THAT(j.Take(), ElementsAre("p.OnDisable", "c.OnDisable", "g.OnDisable"));
    EXPECT_FALSE(g->GetObject().ActiveInHierarchy());
    // Deactivating an ancestor leaves the object's own flag set. That flag is why turning p back
    // on enables the whole subtree again.
    EXPECT_TRUE(g->GetObject().ActiveSelf());
    t.Frames(1);
    EXPECT_THAT(j.Take(), IsEmpty());
    p->GetObject().SetActive(true);
    EXPECT_THAT(j.Take(), ElementsAre("p.OnEnable", "c.OnEnable", "g.OnEnable"));
}

TEST(Lifecycle, InstantiateWakesTheCopyInsideTheCall) {
    Journal j;
    TestEngine t;
    t.LoadScene([] {});
    Probe* seenInAwake = nullptr;
    auto tpl = std::make_shared<engine::CodeTemplate>("Crate", [&](SceneObject& root) {
        Probe* first = root.AddComponent<Probe>("first", j);
        // first is captured by value because it is a local of the builder, and Awake runs after
        // the builder has returned. The others refer to variables of the test, which live on.
        first->On("Awake", [&, first] { seenInAwake = first->GetObject().GetComponents<Probe>().back(); });
        root.AddComponent<Probe>("second", j);
        MakeProbe(j, "Lid", "lid", &root.GetTransform());
    });
    engine::Template<Probe> crate(tpl);
    // Instantiating through a typed template returns that component of the copy, here the first
    // Probe on the root.
    Probe* made = engine::Instantiate(crate);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Tag(), "first");
    EXPECT_THAT(j.Take(), ElementsAre("first.ctor", "second.ctor", "lid.ctor", "first.Awake", "first.OnEnable",
                                      "second.Awake", "second.OnEnable", "lid.Awake", "lid.OnEnable"));
    ASSERT_NE(seenInAwake, nullptr);
    EXPECT_EQ(seenInAwake->Tag(), "second");  // siblings exist in Awake
    t.Frames(1);
    EXPECT_THAT(j.Take(), ::testing::Contains("lid.Start"));
}

TEST(Lifecycle, InstantiateAtAWorldPoseUnderAParent) {
    TestEngine t;
    t.LoadScene([] {});
    SceneObject* parent = SceneObject::Create("Parent");
    // Moved, turned a quarter about the vertical and grown: a copy that kept only the parent's position
    // (or applied its pieces in the wrong order) lands elsewhere.
    parent->GetTransform().SetPosition({10, 0, 0});
    parent->GetTransform().SetRotation(engine::Euler(0, 90, 0));
    parent->GetTransform().SetLocalScale({2, 2, 2});
    engine::CodeTemplate tpl("Thing", [](SceneObject& root) { root.GetTransform().SetLocalPosition({1, 2, 3}); });
    SceneObject* kept = engine::Instantiate(tpl, &parent->GetTransform());
    // Local (1, 2, 3) grown to (2, 4, 6), turned +90 degrees about y (left-handed: +z goes to +x, +x to -z).
    const engine::Vector3 keptAt = kept->GetTransform().Position();
    // The turned offset is (6, 4, -2); adding the parent's (10, 0, 0) gives (16, 4, -2).
    EXPECT_NEAR(keptAt.x, 16.0f, 1e-4f);
    EXPECT_NEAR(keptAt.y, 4.0f, 1e-4f);
    EXPECT_NEAR(keptAt.z, -2.0f, 1e-4f);
    // A pose passed in is in world space and replaces the position set by the builder. Under this
    // parent, world (0, 5, 0) means a local position of (0, 2.5, -5): doubled to (0, 5, -10),
    // turned to (-10, 5, 0), then moved by 10 along x.
    SceneObject* placed =
        engine::Instantiate(tpl, engine::Vector3(0, 5, 0), engine::IdentityRotation(), &parent->GetTransform());
    const engine::Vector3 placedAt = placed->GetTransform().Position();
    EXPECT_NEAR(placedAt.x, 0.0f, 1e-4f);
    EXPECT_NEAR(placedAt.y, 5.0f, 1e-4f);
    EXPECT_NEAR(placedAt.z, 0.0f, 1e-4f);
    // The world rotation asked for is kept under a turned parent: its forward stays world +z.
    const engine::Vector3 forward = placed->GetTransform().Forward();
    EXPECT_NEAR(forward.x, 0.0f, 1e-4f);
    EXPECT_NEAR(forward.z, 1.0f, 1e-4f);
    EXPECT_EQ(placed->Parent(), parent);
}

TEST(Lifecycle, TemplateThatThrowsIsReportedByName) {
    TestEngine t;
    t.LoadScene([] {});
    engine::CodeTemplate tpl("Broken", [](SceneObject&) { throw std::runtime_error("bad part"); });
    // The builder's exception does not leave Instantiate. The caller gets null, and the log
    // carries both the template's name and the exception's text.
    EXPECT_EQ(engine::Instantiate(tpl), nullptr);
    EXPECT_TRUE(t.Log().Contains("Broken")) << ::testing::PrintToString(t.Log().Texts());
    EXPECT_TRUE(t.Log().Contains("bad part"));
    EXPECT_TRUE(t->ActiveScene().Roots().empty());  // nothing half-built is left behind
}

TEST(FrameOrder, StartFixedUpdateUpdateRoutinesDelayedCallsLateUpdate) {
    Journal j;
    TestEngine t;
    t->SetTargetFrameRate(50);  // one fixed step per frame
    Probe* p = nullptr;
    t.LoadScene([&] { p = MakeProbe(j, "P", "p"); });
    struct Caller : engine::Component {
        Journal* j = nullptr;
        void Call() { j->Add("delayed"); }
    };
    auto* caller = p->GetObject().AddComponent<Caller>();
    caller->j = &j;
    // Due after 0.01 s, within the first frame of 0.02 s, and it runs once, so only the first
    // frame shows "delayed".
    caller->Invoke(&Caller::Call, 0.01f);
    // The journal is passed as a parameter, not captured. A coroutine keeps copies of its
    // parameters, whereas captures would live in the temporary lambda, which is gone after this
    // statement while the routine still runs.
    p->StartRoutine([](Journal* j) -> engine::Routine {
        for (;;) {
            co_await engine::NextFrame{};
            j->Add("routine");
        }
    }(&j));
    j.Take();
    t.Frames(2);
    EXPECT_THAT(j.Take(), ElementsAre("p.Start", "p.FixedUpdate", "p.Update", "routine", "delayed", "p.LateUpdate",
                                      "p.FixedUpdate", "p.Update", "routine", "p.LateUpdate"));
}

TEST(FrameOrder, FixedStepsFollowScaledTime) {
    struct Counter : engine::Component {
        int steps = 0;
        float dt = 0;
        void FixedUpdate() override {
            ++steps;
            dt = engine::Time::DeltaTime();
        }
    };
    struct Case {
        float scale;
        int frames;
        int steps;
    };
    // Steps are scale * frames / 60 / 0.02. At scale 0.5, 60 frames give 0.5 s and 25 steps; at
    // scale 2, 30 frames give 1 s and 50 steps. Getting 50 steps from 60 frames needs the time
    // left over by each frame to be carried into the next.
    for (const Case c : {Case{1.0f, 60, 50}, Case{0.5f, 60, 25}, Case{0.0f, 60, 0}, Case{2.0f, 30, 50}}) {
        TestEngine t;
        Counter* k = nullptr;
        t.LoadScene([&] { k = SceneObject::Create("K")->AddComponent<Counter>(); });
        t->SetTimeScale(c.scale);
        t.Frames(c.frames);
        EXPECT_EQ(k->steps, c.steps) << "scale " << c.scale;
        // At scale 0 FixedUpdate never runs and dt keeps its initial 0, so there is no step length
        // to compare.
        if (c.steps) {
            EXPECT_FLOAT_EQ(k->dt, 0.02f);
        }
        EXPECT_NEAR(t->Now(), c.scale * c.frames / 60.0, 1e-9);
    }
}

TEST(FrameOrder, ComponentMadeDuringAFixedStepWaitsForItsStart) {
    Journal j;
    TestEngine t;
    Probe* p = nullptr;
    t.LoadScene([&] { p = MakeProbe(j, "P", "p"); });
    p->On("FixedUpdate", [&] {
        // Replaces itself first, so the second fixed step of the same frame does not make another
        // N.
        p->On("FixedUpdate", [] {});
        MakeProbe(j, "N", "n");
    });
    t.Frames(1);  // warm-up: Start runs, no fixed step yet at 60 fps
    j.Take();
    // The first frame left about 0.0167 s unspent. With 0.04 s more that is 0.0567 s, enough for
    // two steps but not three.
    t->Frame(0.04);  // two fixed steps
    // n wakes inside the first step but has not had its Start, so it misses the second step and
    // the Update and LateUpdate of this frame.
    EXPECT_THAT(j.Take(), ElementsAre("p.FixedUpdate", "n.ctor", "n.Awake", "n.OnEnable", "p.FixedUpdate",
                                      "p.Update", "p.LateUpdate"));
    // About 0.0167 s is left again, so 0.02 s more allows one step. n.Start comes ahead of it,
    // which lets n take part in the whole frame.
    t->Frame(0.02);
    EXPECT_THAT(j.Take(), ElementsAre("n.Start", "p.FixedUpdate", "n.FixedUpdate", "p.Update", "n.Update",
                                      "p.LateUpdate", "n.LateUpdate"));
}

// Counts calls of a hook that hands over to the base version, as a component without that hook does.
struct BaseCaller : engine::Component {
    int fixed = 0, update = 0, late = 0;
    // Indexed in the order FixedUpdate, Update, LateUpdate, which the counts array in the test
    // follows as well.
    bool callBase[3] = {false, false, false};
    void FixedUpdate() override {
        ++fixed;
        // Reaching the base version is what marks the hook as not overridden, and the engine then
        // stops calling it on this component.
        if (callBase[0]) Component::FixedUpdate();
    }
    void Update() override {
        ++update;
        if (callBase[1]) Component::Update();
    }
    void LateUpdate() override {
        ++late;
        if (callBase[2]) Component::LateUpdate();
    }
};

// At 50 fps each of the five frames has one fixed step, so a hook that stays is counted 5 times.
// The one that calls its base is counted once, and dropping it must leave the other two alone.
TEST(FrameOrder, HookWithoutOverrideIsDroppedAfterItsFirstVisit) {
    for (int dropped = 0; dropped < 3; ++dropped) {
        TestEngine t;
        BaseCaller* b = nullptr;
        t.LoadScene([&] { b = SceneObject::Create("B")->AddComponent<BaseCaller>(); });
        b->callBase[dropped] = true;
        t->SetTargetFrameRate(50);
        t.Frames(5);
        const int counts[3] = {b->fixed, b->update, b->late};
        for (int h = 0; h < 3; ++h) EXPECT_EQ(counts[h], h == dropped ? 1 : 5) << "dropped " << dropped << " hook " << h;
    }
}

TEST(FrameOrder, DestroyAndCreateDuringUpdate) {
    Journal j;
    TestEngine t;
    j.ignored = {"FixedUpdate"};
    Probe *a = nullptr, *b = nullptr, *c = nullptr;
    t.LoadScene([&] {
        a = MakeProbe(j, "A", "a");
        b = MakeProbe(j, "B", "b");
        c = MakeProbe(j, "C", "c");
    });
    t.Frames(1);
    j.Take();
    engine::Ref<Probe> refB = b;
    a->On("Update", [&] {
        // Swapped for an empty hook so that the next frame does not repeat the destruction and
        // creation.
        a->On("Update", [] {});
        engine::Destroy(&b->GetObject());
        EXPECT_FALSE(refB);  // at once
        MakeProbe(j, "N", "n");
        engine::Destroy(c);  // a component on its own
    });
    t.Frames(1);
    // b and c are destroyed before their turn, so neither gets Update. n wakes at once but waits
    // for the next frame for its Start and first Update.
    EXPECT_THAT(j.Take(), ElementsAre("a.Update", "b.OnDisable", "b.OnDestroy", "n.ctor", "n.Awake", "n.OnEnable",
                                      "c.OnDisable", "c.OnDestroy", "a.LateUpdate"));
    t.Frames(1);
    EXPECT_THAT(j.Take(), ElementsAre("n.Start", "a.Update", "n.Update", "a.LateUpdate", "n.LateUpdate"));
    EXPECT_EQ(t->ComponentCount(), 5u);  // transforms of A, C, N and probes a, n
}

// The destruction happens inside the component's own Update, so it must miss the LateUpdate of
// that very frame as well as all later frames.
TEST(FrameOrder, ComponentDestroyingItselfIsNotVisitedAgain) {
    Journal j;
    TestEngine t;
    Probe* a = nullptr;
    t.LoadScene([&] { a = MakeProbe(j, "A", "a"); });
    a->On("Update", [&] { engine::Destroy(&a->GetObject()); });
    j.Take();
    t.Frames(3);
    EXPECT_THAT(j.Take(), ElementsAre("a.Start", "a.Update", "a.OnDisable", "a.OnDestroy"));
}

TEST(FrameOrder, HooksThatDestroySiblingsDoNotSkipOrRepeat) {
    Journal j;
    TestEngine t;
    SceneObject* o = nullptr;
    Probe *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
    t.LoadScene([&] {
        o = SceneObject::Create("O");
        // Switched off while loading, so nothing wakes yet and the hooks below can be set before
        // Awake runs.
        o->SetActive(false);
        p1 = o->AddComponent<Probe>("p1", j);
        p2 = o->AddComponent<Probe>("p2", j);
        p3 = o->AddComponent<Probe>("p3", j);
    });
    // While the object wakes, the second destroys the first and then itself.
    p2->On("Awake", [&] {
        engine::Destroy(p1);
        engine::Destroy(p2);
    });
    // While the object goes, p3 asks to destroy p1 again and disables itself: neither may call a hook again.
    p3->On("OnDestroy", [&] {
        engine::Destroy(p1);
        p3->SetEnabled(false);
    });
    p1->On("OnDisable", [&] { engine::Destroy(p1); });  // re-entrant destruction
    j.Take();
    o->SetActive(true);
    // p1 is already enabled when p2 destroys it, so it gets OnDisable and OnDestroy, each once in
    // spite of the repeated request. p2 goes during its own Awake, before it was enabled, and so
    // gets OnDestroy without OnDisable. p3 must still wake although the two before it have gone.
    EXPECT_THAT(j.Take(), ElementsAre("p1.Awake", "p1.OnEnable", "p2.Awake", "p1.OnDisable", "p1.OnDestroy",
                                      "p2.OnDestroy", "p3.Awake", "p3.OnEnable"));
    engine::Destroy(o);
    EXPECT_THAT(j.Take(), ElementsAre("p3.OnDisable", "p3.OnDestroy"));
    t.Frames(1);
    EXPECT_THAT(j.Take(), ::testing::IsEmpty());
}

TEST(FrameOrder, ObjectsMadeUnderOrOnDestroyedObjectsAreNeverVisited) {
    Journal j;
    TestEngine t;
    SceneObject* dead = nullptr;
    t.LoadScene([&] { dead = SceneObject::Create("Dead"); });
    engine::Destroy(dead);
    // The constructor runs and a usable pointer comes back, but the new object counts as destroyed
    // from the start, so its reference tests false and no hook follows.
    Probe* orphan = MakeProbe(j, "Orphan", "orphan", &dead->GetTransform());
    Probe* late = dead->AddComponent<Probe>("late", j);
    EXPECT_FALSE(engine::Ref<Probe>(orphan));
    EXPECT_FALSE(engine::Ref<Probe>(late));
    t.Frames(2);
    EXPECT_THAT(j.Take(), ElementsAre("orphan.ctor", "late.ctor"));
    EXPECT_TRUE(t.Log().Contains("destroyed object \"Dead\""));
}

TEST(FrameOrder, ObjectsMadeWhileASceneGoesAreDestroyedWithIt) {
    Journal j;
    TestEngine t;
    j.ignored = {"FixedUpdate", "Update", "LateUpdate", "ctor"};
    Probe* p = nullptr;
    t->SetBuildList({{"One", [&] { p = MakeProbe(j, "P", "p"); }}, {"Two", [] {}}});
    t->LoadSceneNow(0);
    // Made while the old scene is being taken down, the spark wakes there and is then destroyed in
    // the same unload instead of reaching the next scene.
    p->On("OnDestroy", [&] { MakeProbe(j, "Spark", "spark"); });
    t.Frames(1);
    j.Take();
    engine::SceneManager::LoadScene("Two");
    t.Frames(3);
    EXPECT_THAT(j.Take(), ElementsAre("p.OnDisable", "p.OnDestroy", "spark.Awake", "spark.OnEnable",
                                      "spark.OnDisable", "spark.OnDestroy"));
    EXPECT_TRUE(t->ActiveScene().Roots().empty());
}

TEST(FrameOrder, AnUnloadEndsRootsInOrderWhateverTheirHooksDestroy) {
    // The roots leave their list together at the end of each pass; what hooks see and do meanwhile keeps
    // the order of one root after another.
    Journal j;
    TestEngine t;
    j.ignored = {"FixedUpdate", "Update", "LateUpdate", "ctor", "Awake", "OnEnable", "Start"};
    Probe *a = nullptr, *c = nullptr;
    t->SetBuildList({{"One",
                      [&] {
                          a = MakeProbe(j, "A", "a");
                          MakeProbe(j, "B", "b");
                          c = MakeProbe(j, "C", "c");
                      }},
                     {"Two", [] {}}});
    t->LoadSceneNow(0);
    // Fetched in advance, because a's hook needs the object itself to destroy it ahead of its
    // turn.
    SceneObject* cObject = &c->GetObject();
    a->On("OnDestroy", [&] {
        engine::Destroy(cObject);
        EXPECT_FALSE(cObject->IsAlive());
    });
    t.Frames(1);
    j.Take();
    t->LoadSceneNow(1);
    // C ends inside A's OnDestroy, before B. When the unload comes to C's place in the order, its
    // hooks must not run again.
    EXPECT_THAT(j.Take(), ElementsAre("a.OnDisable", "a.OnDestroy", "c.OnDisable", "c.OnDestroy",
                                      "b.OnDisable", "b.OnDestroy"));
    EXPECT_TRUE(t->ActiveScene().Roots().empty());
    t.Frames(1);
    EXPECT_EQ(t->ComponentCount(), 0u);
}

TEST(FrameOrder, HooksThatNeverStopMakingObjectsCannotHoldUpAnUnload) {
    TestEngine t;
    struct Breeder : engine::Component {
        // Each one destroyed leaves another to destroy, so the unload can only finish if the
        // engine stops following them at some point and logs it.
        void OnDestroy() override { SceneObject::Create("Child")->AddComponent<Breeder>(); }
    };
    t->SetBuildList({{"One", [] { SceneObject::Create("Eve")->AddComponent<Breeder>(); }}, {"Two", [] {}}});
    t->LoadSceneNow(0);
    t->LoadSceneNow(1);
    EXPECT_TRUE(t->ActiveScene().Roots().empty());
    EXPECT_TRUE(t.Log().Contains("kept creating objects"));
    t.Frames(2);
    // The last ones made do not linger either: after two frames no component is left.
    EXPECT_EQ(t->ComponentCount(), 0u);
}

TEST(Application, QuitSendsQuitToLiveComponentsThenFlagsThenTearsDown) {
    Journal j;
    TestEngine t;
    j.ignored = {"FixedUpdate"};
    Probe *live = nullptr, *off = nullptr;
    t.LoadScene([&] {
        live = MakeProbe(j, "Live", "live");
        off = MakeProbe(j, "Off", "off");
        off->SetEnabled(false);
        MakeProbe(j, "Asleep", "asleep")->GetObject().SetActive(false);
    });
    t.Frames(1);
    j.Take();
    live->On("OnApplicationQuit", [&] { j.Add(engine::Application::IsQuitting() ? "quitting" : "running"); });
    live->On("OnDestroy", [&] { j.Add(engine::Application::IsQuitting() ? "quitting" : "running"); });
    engine::Application::Quit();
    EXPECT_THAT(j.Take(), IsEmpty());  // a request; the frame ends first
    t.Frames(1);
    // The sleeping object never woke, so it gets no OnDestroy.
    EXPECT_THAT(j.Take(), ElementsAre("live.Update", "live.LateUpdate", "live.OnApplicationQuit", "running",
                                      "live.OnDisable", "live.OnDestroy", "quitting", "off.OnDestroy"));
    EXPECT_TRUE(t->IsQuitting());
    // Once the engine has quit, further frames call no hooks.
    t.Frames(3);
    EXPECT_THAT(j.Take(), IsEmpty());
}

}  // namespace
}  // namespace tf::test
