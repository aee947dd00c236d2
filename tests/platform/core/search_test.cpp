/*
 * Checks what a search by type returns: components on objects active in the hierarchy, in creation
 * order, whether or not the component is enabled. The tests build the Nested scene, change it step
 * by step or from inside hooks, and compare the tags of the probes found. A returned list is a
 * snapshot that later changes leave alone, while a new search sees a change at once, without a
 * frame in between.
 */
#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "probe.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using engine::FindObjectOfType;
using engine::FindObjectsOfType;
using engine::Ref;
using engine::SceneObject;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Inherits Probe's constructors, so it is added with the same tag and journal but can be searched
// for as a type of its own.
struct Special : Probe {
    using Probe::Probe;
};
// Carried by no object, which gives the searches something to miss.
struct Other : engine::Component {};

// Keeps the order of the list, since order is part of what the tests compare.
template <class T>
std::vector<std::string> Tags(const engine::ObjectList<T>& found) {
    std::vector<std::string> out;
    for (T* p : found) out.push_back(p->Tag());
    return out;
}

// a ─ b (+ special s) ─ (c, inactive) ─ d;  e;  f (inactive root) with g
struct Nested {
    Journal j;
    TestEngine t;
    Probe *a = nullptr, *b = nullptr, *c = nullptr, *e = nullptr;
    Nested() {
        // Leaves only the hooks for waking, enabling, disabling and destroying in the journal.
        j.ignored = {"ctor", "FixedUpdate", "Update", "LateUpdate", "Start"};
        t.LoadScene([this] {
            a = MakeProbe(j, "A", "a");
            b = MakeProbe(j, "B", "b", &a->GetTransform());
            b->GetObject().AddComponent<Special>("s", j);
            c = MakeProbe(j, "C", "c", &b->GetTransform());
            // Deactivated before D is created, so d begins its life under an inactive parent.
            c->GetObject().SetActive(false);
            MakeProbe(j, "D", "d", &c->GetTransform());
            e = MakeProbe(j, "E", "e");
            Probe* f = MakeProbe(j, "F", "f");
            f->GetObject().SetActive(false);
            MakeProbe(j, "G", "g", &f->GetTransform());
        });
        t.Frames(1);
        j.Take();
    }
};

// At the start c and f are inactive, which also hides d and g below them, leaving a, b, s and e.
TEST(Search, ResultsFollowCreationOrderAcrossNestingActivityAndNewObjects) {
    Nested s;
    EXPECT_THAT(Tags(FindObjectsOfType<Probe>()), ElementsAre("a", "b", "s", "e"));
    EXPECT_THAT(Tags(FindObjectsOfType<Special>()), ElementsAre("s"));  // a base search finds derived ones
    EXPECT_EQ(FindObjectOfType<Probe>(), s.a);
    EXPECT_EQ(FindObjectOfType<Other>(), nullptr);
    EXPECT_TRUE(FindObjectsOfType<Other>().empty());

    // The steps build on each other: each changes the scene as the previous one left it, so their
    // order matters.
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> found;
    };
    // Declared outside the steps because one step fills it and later ones use it. They capture it
    // by reference and so read it when they run.
    Ref<Probe> h;
    const Step steps[] = {
        // Activation order does not matter: c and d come where they were created.
        {"activate c", [&] { s.c->GetObject().SetActive(true); }, {"a", "b", "s", "c", "d", "e"}},
        {"new under b", [&] { h = MakeProbe(s.j, "H", "h", &s.b->GetTransform()); },
         {"a", "b", "s", "c", "d", "e", "h"}},
        {"deactivate a", [&] { s.a->GetObject().SetActive(false); }, {"e"}},
        {"activate a", [&] { s.a->GetObject().SetActive(true); }, {"a", "b", "s", "c", "d", "e", "h"}},
        {"move h to the root", [&] { h->GetTransform().SetParent(nullptr); }, {"a", "b", "s", "c", "d", "e", "h"}},
        {"destroy b", [&] { engine::Destroy(&s.b->GetObject()); }, {"a", "e", "h"}},
        {"next frame", [&] { s.t.Frames(1); }, {"a", "e", "h"}},
        {"destroy a component", [&] { engine::Destroy(s.e); }, {"a", "h"}},
        {"disable one: still found", [&] { h->SetEnabled(false); }, {"a", "h"}},
    };
    // Moving h to the root does not change its place in the results, but it decides the next step:
    // destroying b takes s, c and d along and leaves h.
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(Tags(FindObjectsOfType<Probe>()), step.found) << step.what;
    }
}

TEST(Search, AListHandedOutStaysAsItWasWhileTheSceneChanges) {
    Nested s;
    const auto before = FindObjectsOfType<Probe>();
    const auto again = FindObjectsOfType<Probe>();
    // Equal begin pointers mean that both lists share one storage; the search after the changes
    // below has to produce a different one.
    EXPECT_EQ(before.begin(), again.begin());  // an unchanged scene gives the same result, not a copy
    MakeProbe(s.j, "New", "n");
    engine::Destroy(&s.e->GetObject());
    // The old list still holds e and lacks n. It is read before another frame runs.
    EXPECT_THAT(Tags(before), ElementsAre("a", "b", "s", "e"));
    EXPECT_THAT(Tags(FindObjectsOfType<Probe>()), ElementsAre("a", "b", "s", "n"));
    std::vector<Probe*> copy = FindObjectsOfType<Probe>();  // for code that keeps its own vector
    EXPECT_EQ(copy.size(), 4u);
    EXPECT_EQ(copy.front(), s.a);
}

TEST(Search, HooksThatCreateAndDestroyWhileAResultIsWalkedOrMade) {
    Nested s;
    // A walk over a result whose body creates and destroys sees the result it began with.
    std::vector<std::string> walked;
    // The loop keeps the returned list alive until it ends. The changes happen at the first
    // element, a, so the rest of the walk runs over a scene that no longer matches: e is still
    // visited, x is not.
    for (Probe* p : FindObjectsOfType<Probe>()) {
        walked.push_back(p->Tag());
        if (p == s.a) {
            MakeProbe(s.j, "During", "x");
            engine::Destroy(&s.e->GetObject());
        }
    }
    EXPECT_THAT(walked, ElementsAre("a", "b", "s", "e"));
    EXPECT_THAT(Tags(FindObjectsOfType<Probe>()), ElementsAre("a", "b", "s", "x"));

    // Searches from inside hooks: the new component is found in its own OnEnable; one being destroyed is
    // still found in its OnDestroy, one being deactivated no longer in its OnDisable.
    std::vector<std::string> inEnable, inDestroy, inDisable;
    Probe* y = SceneObject::Create("Y")->AddComponent<Probe>("y", s.j);
    y->On("OnDestroy", [&] { inDestroy = Tags(FindObjectsOfType<Probe>()); });
    Probe* z = SceneObject::Create("Z")->AddComponent<Probe>("z", s.j);
    z->On("OnDisable", [&] { inDisable = Tags(FindObjectsOfType<Probe>()); });
    SceneObject* w = SceneObject::Create("W");
    Probe* wp = w->AddComponent<Probe>("w", s.j);
    w->SetActive(false);
    // An action can be attached only once the component exists, so w is switched off first and on
    // again afterwards to get an OnEnable that runs it.
    wp->On("OnEnable", [&] {
        inEnable = Tags(FindObjectsOfType<Probe>());
        // Made after inEnable was filled, so v is missing there and first shows up in inDestroy.
        MakeProbe(s.j, "FromHook", "v");  // created during a search's hook
    });
    w->SetActive(true);
    EXPECT_THAT(inEnable, ElementsAre("a", "b", "s", "x", "y", "z", "w"));
    engine::Destroy(&y->GetObject());
    // Filled with no frame run since Destroy: OnDestroy is called during the Destroy call.
    EXPECT_THAT(inDestroy, ElementsAre("a", "b", "s", "x", "y", "z", "w", "v"));
    z->GetObject().SetActive(false);
    EXPECT_THAT(inDisable, ElementsAre("a", "b", "s", "x", "w", "v"));
    // Shows that finishing the destruction of y in a later frame does not change the results
    // again.
    s.t.Frames(1);
    EXPECT_THAT(Tags(FindObjectsOfType<Probe>()), ElementsAre("a", "b", "s", "x", "w", "v"));
}

// The inner engine is searched while it exists, even though the outer scene is still alive;
// afterwards the outer results are back unchanged.
TEST(Search, EachEngineSearchesItsOwnScene) {
    Nested s;
    {
        TestEngine other;
        other.LoadScene([&] { MakeProbe(s.j, "There", "there"); });
        EXPECT_THAT(Tags(FindObjectsOfType<Probe>()), ElementsAre("there"));
    }
    EXPECT_THAT(Tags(FindObjectsOfType<Probe>()), ElementsAre("a", "b", "s", "e"));
}

}  // namespace
}  // namespace tf::test
