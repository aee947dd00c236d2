/*
 * Checks how scenes are loaded and replaced, which objects outlive a load, and how a Singleton
 * finds, creates and gives up its instance. The scene tests start from a Scenes fixture that has
 * booted the first entry of a small build list; they request a load, run a frame and look at the
 * journal, the log and the active scene. The singleton tests depend on which engine is current and
 * whether it is shutting down, since Instance answers for that engine.
 */
#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "probe.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using engine::Ref;
using engine::SceneManager;
using engine::SceneObject;
using ::testing::ElementsAre;

// Build indices follow the list: One is 0, Two is 1, Refuses is 2. The journal is declared before
// the engine because probes still write while the engine is torn down.
struct Scenes {
    Journal j;
    TestEngine t;
    Probe* one = nullptr;
    Scenes() {
        // Set before Boot, so that creating the first scene already leaves these hooks out.
        j.ignored = {"ctor", "FixedUpdate", "Start"};
        t->SetBuildList({{"One", [this] { one = MakeProbe(j, "InOne", "one"); }},
                         {"Two", [this] { MakeProbe(j, "InTwo", "two"); }},
                         {"Refuses", [] {
                              // An object made before the throw, so that there is a half-built
                              // scene to get rid of.
                              SceneObject::Create("Half");
                              throw std::runtime_error("missing reference");
                          }}});
        t->Boot();
        t.Frames(1);
        j.Take();
    }
};

// The request only marks the load. The requesting object finishes its frame, LateUpdate included,
// before its scene is taken down, and the new scene wakes only after the old one's OnDestroy.
TEST(Scenes, LoadTakesEffectAtTheEndOfTheFrame) {
    Scenes s;
    Ref<Probe> old = s.one;
    s.one->On("Update", [&] {
        // Replaces the action so that the request is made once.
        s.one->On("Update", [] {});
        SceneManager::LoadScene("Two");
        EXPECT_TRUE(old);
    });
    s.t.Frames(1);
    EXPECT_THAT(s.j.Take(), ElementsAre("one.Update", "one.LateUpdate", "one.OnDisable", "one.OnDestroy",
                                        "two.Awake", "two.OnEnable"));
    EXPECT_FALSE(old);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "Two");
    EXPECT_EQ(SceneManager::ActiveScene().BuildIndex(), 1);
    SceneManager::LoadScene(0);
    s.t.Frames(1);
    EXPECT_EQ(SceneManager::ActiveScene().Name(), "One");
}

// Names are matched as they stand, so "../One" is not resolved like a path to One. Index 3 is the
// first past the list's end.
TEST(Scenes, UnknownNamesAndIndicesAreLoggedAndNothingElseHappens) {
    struct Case {
        std::function<void()> request;
        const char* logged;
    };
    for (const Case& c : {Case{[] { SceneManager::LoadScene("Three"); }, "scene \"Three\" is not in the build list"},
                          Case{[] { SceneManager::LoadScene("../One"); }, "\"../One\" is not in the build list"},
                          Case{[] { SceneManager::LoadScene(3); }, "scene 3 is not in the build list"},
                          Case{[] { SceneManager::LoadScene(-1); }, "scene -1 is not in the build list"}}) {
        SCOPED_TRACE(c.logged);
        Scenes s;
        Ref<Probe> one = s.one;
        c.request();
        // A load takes effect at the end of a frame, so frames must pass before an unchanged scene
        // proves anything.
        s.t.Frames(2);
        EXPECT_TRUE(s.t.Log().Contains(c.logged)) << ::testing::PrintToString(s.t.Log().Texts());
        EXPECT_TRUE(one);
        EXPECT_EQ(SceneManager::ActiveScene().Name(), "One");
    }
}

// The old scene is already gone when the builder throws, so there is nothing to go back to: the
// active scene is left without roots. The exception's text ends up in the log, and no Awake is
// written.
TEST(Scenes, ASceneThatRefusesToLoadLeavesNothingAwake) {
    Scenes s;
    SceneManager::LoadScene("Refuses");
    s.t.Frames(1);
    EXPECT_TRUE(s.t.Log().Contains("scene \"Refuses\" did not load: missing reference"));
    EXPECT_TRUE(SceneManager::ActiveScene().Roots().empty());
    EXPECT_THAT(s.j.Take(), ElementsAre("one.Update", "one.LateUpdate", "one.OnDisable", "one.OnDestroy"));
}

// Marking the root moves the whole tree into the persistent scene. Marking the child only logs a
// warning and must not undo that.
TEST(Scenes, ObjectsMarkedToSurviveLoadsStayWithTheirChildren) {
    Scenes s;
    Probe* keep = MakeProbe(s.j, "Keep", "keep");
    Probe* child = MakeProbe(s.j, "Child", "child", &keep->GetTransform());
    engine::DontDestroyOnLoad(keep->GetObject());
    engine::DontDestroyOnLoad(child->GetObject());  // only roots can: warned, the root still keeps it
    EXPECT_TRUE(s.t.Log().Contains("only root objects can survive scene loads"));
    s.t.Frames(1);
    SceneManager::LoadScene("Two");
    s.t.Frames(1);
    Ref<Probe> k = keep, c = child;
    EXPECT_TRUE(k);
    EXPECT_TRUE(c);
    EXPECT_EQ(keep->GetObject().GetScene(), &s.t->PersistentScene());
    EXPECT_EQ(child->GetObject().GetScene(), &s.t->PersistentScene());
    // A second load, because surviving one does not show that the objects survive the next.
    SceneManager::LoadScene("One");
    s.t.Frames(1);
    EXPECT_TRUE(k);
    EXPECT_EQ(engine::FindObjectsOfType<Probe>().size(), 3u);  // keep, child, and the new one
}

// The counter shows whether creation ran more than once for the same instance.
struct Audio : engine::Singleton<Audio> {
    int awakened = 0;
    void OnAwake() override { ++awakened; }
};

// With none in the scene, Instance makes one, runs its OnAwake before returning and puts it into
// the persistent scene. Later calls return the same object, also after a load.
TEST(Singleton, NoneFoundIsCreatedAndKeptAcrossLoads) {
    Scenes s;
    Audio* a = Audio::Instance();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->awakened, 1);
    EXPECT_EQ(a->GetObject().GetScene(), &s.t->PersistentScene());
    EXPECT_EQ(Audio::Instance(), a);
    SceneManager::LoadScene("Two");
    s.t.Frames(1);
    EXPECT_EQ(Audio::Instance(), a);
}

// The surplus component goes during the Instance call itself: the reference is false with no frame
// run in between.
TEST(Singleton, FirstFoundIsKeptOthersDestroyed) {
    Scenes s;
    Audio* first = SceneObject::Create("First")->AddComponent<Audio>();
    Audio* second = SceneObject::Create("Second")->AddComponent<Audio>();
    Ref<Audio> r2 = second;
    EXPECT_EQ(Audio::Instance(), first);
    EXPECT_FALSE(r2);
    EXPECT_EQ(engine::FindObjectsOfType<Audio>().size(), 1u);
}

TEST(Singleton, NoneOnceQuitting) {
    Scenes s;
    // A marker that is neither null nor a real object, and is never dereferenced. Finding null
    // later proves that the hook ran and was given null.
    Audio* during = reinterpret_cast<Audio*>(1);
    s.one->On("OnDestroy", [&] { during = Audio::Instance(); });
    s.t->Quit();
    EXPECT_EQ(during, nullptr);
    EXPECT_EQ(Audio::Instance(), nullptr);
}

// The variable lives outside the block because OnDestroy writes to it while the fixture is being
// destroyed.
TEST(Singleton, NoneWhileTheEngineIsTornDown) {
    Audio* during = reinterpret_cast<Audio*>(1);
    {
        Scenes s;
        s.one->On("OnDestroy", [&] { during = Audio::Instance(); });
    }
    EXPECT_EQ(during, nullptr);
}

TEST(Singleton, EveryOneButTheFirstFoundLosesItsComponentNotItsObject) {
    Scenes s;
    Audio* first = SceneObject::Create("First")->AddComponent<Audio>();
    Ref<Audio> second = SceneObject::Create("Second")->AddComponent<Audio>();
    Ref<Audio> third = SceneObject::Create("Third")->AddComponent<Audio>();
    // Taken before Instance is called, while the component can still lead to its object.
    Ref<SceneObject> secondObject = &second->GetObject();
    EXPECT_EQ(Audio::Instance(), first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    EXPECT_TRUE(secondObject);
    EXPECT_THAT(engine::FindObjectsOfType<Audio>(), ElementsAre(first));
}

// Its creation step asks for the instance, as a service that registers itself would.
struct SelfAware : engine::Singleton<SelfAware> {
    SelfAware* seen = nullptr;
    void OnAwake() override { seen = Instance(); }
};

// The nested call has to find the instance that is still being made. If it did not, it would make
// another one, whose OnAwake would ask again.
TEST(Singleton, AnInstanceAskingForItselfInOnAwakeGetsItself) {
    Scenes s;
    SelfAware* made = SelfAware::Instance();  // none in the scene: made here, asks while being made
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->seen, made);
    EXPECT_EQ(SelfAware::Instance(), made);
    EXPECT_EQ(engine::FindObjectsOfType<SelfAware>().size(), 1u);
}

// Here the component comes from the scene's builder, so the first request for an instance is the
// one inside its own OnAwake.
TEST(Singleton, AnInstancePlacedInASceneAskingInOnAwakeGetsItself) {
    TestEngine t;
    SelfAware* placed = nullptr;
    t.LoadScene([&] { placed = SceneObject::Create("Placed")->AddComponent<SelfAware>(); });
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->seen, placed);
    EXPECT_EQ(SelfAware::Instance(), placed);
}

TEST(Singleton, EachEngineHasItsOwnInstance) {
    Scenes s;
    Audio* here = Audio::Instance();
    Audio* there = nullptr;
    {
        // While this second engine exists, Instance answers for it; when it is destroyed, the
        // outer engine answers again with its own instance.
        TestEngine other;
        there = Audio::Instance();
        ASSERT_NE(there, nullptr);
        EXPECT_NE(there, here);
        EXPECT_EQ(Audio::Instance(), there);
        // Compares the addresses of the two names, not their text, so it holds only if both come
        // from the same scene.
        EXPECT_EQ(&there->GetObject().GetScene()->Name(), &other->PersistentScene().Name());
    }
    EXPECT_EQ(Audio::Instance(), here);
    EXPECT_EQ(here->awakened, 1);
}

}  // namespace
}  // namespace tf::test
