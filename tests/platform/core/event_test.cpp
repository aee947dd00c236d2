/*
 * Checks how events deliver calls, how connections undo subscriptions, how references notice
 * destruction and what object searches return. Listeners write their tag and the value to a shared
 * journal as each call reaches them, and a test takes the journal after a Fire to compare who ran
 * and in what order. Taking empties it, so a check covers what was written since the take before.
 */
#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "probe.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using engine::Connection;
using engine::Ref;
using engine::SceneObject;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Emitter {
    engine::Event<Emitter, int> Fired;
    void Fire(int v) { Fired.Invoke(v); }
};

struct Listener : engine::Component {
    Journal* j = nullptr;
    std::string tag;
    // Run after the listener's own journal entry, so whatever it triggers shows up behind the call
    // that caused it.
    std::function<void()> during;
    void OnFired(int v) {
        j->Add(tag + ":" + std::to_string(v));
        if (during) {
            auto d = during;  // it may replace itself
            d();
        }
    }
    void OnOther(int v) { j->Add(tag + " other:" + std::to_string(v)); }
};

// A plain subscriber that is no scene object.
struct Plain {
    Journal* j;
    void OnFired(int v) { j->Add("plain:" + std::to_string(v)); }
};

// Members are destroyed in reverse order: the emitter goes first, then the engine with its
// listeners, and last the journal those listeners point to.
struct Fixture {
    Journal j;
    TestEngine t;
    Emitter e;
    Listener* Make(const std::string& tag) {
        // The object takes the tag as its name, which is how a logged message can be traced to one
        // listener.
        auto* l = SceneObject::Create(tag)->AddComponent<Listener>();
        l->j = &j;
        l->tag = tag;
        return l;
    }
};

TEST(Event, HandlersRunInSubscriptionOrderAndUnsubscribeRemovesTheLatest) {
    Fixture f;
    Listener* a = f.Make("a");
    Listener* b = f.Make("b");
    Plain p{&f.j};
    f.e.Fired.Subscribe<&Listener::OnFired>(a);
    f.e.Fired.Subscribe<&Listener::OnFired>(b);
    f.e.Fired.Subscribe<&Plain::OnFired>(&p);
    f.e.Fired.Subscribe<&Listener::OnFired>(a);  // twice: two subscriptions
    f.e.Fire(1);
    EXPECT_THAT(f.j.Take(), ElementsAre("a:1", "b:1", "plain:1", "a:1"));

    // The list was a, b, plain, a. Removing the last entry leaves a, b, plain; removing the first
    // would have left b, plain, a.
    f.e.Fired.Unsubscribe<&Listener::OnFired>(a);  // the latest of a's two
    f.e.Fire(2);
    EXPECT_THAT(f.j.Take(), ElementsAre("a:2", "b:2", "plain:2"));

    // Absent ones: another method of a subscribed target, an unsubscribed target.
    f.e.Fired.Unsubscribe<&Listener::OnOther>(a);
    f.e.Fired.Unsubscribe<&Listener::OnFired>(f.Make("c"));
    f.e.Fire(3);
    EXPECT_THAT(f.j.Take(), ElementsAre("a:3", "b:3", "plain:3"));
    // Both removals above matched nothing, as a match needs the target and the method together.
    EXPECT_EQ(f.e.Fired.SubscriberCount(), 3u);

    f.e.Fired.Unsubscribe<&Plain::OnFired>(&p);
    f.e.Fired.Unsubscribe<&Listener::OnFired>(a);
    // One of a's two subscriptions went earlier and the line above took the other, so this call
    // finds none and leaves b alone.
    f.e.Fired.Unsubscribe<&Listener::OnFired>(a);
    f.e.Fire(4);
    EXPECT_THAT(f.j.Take(), ElementsAre("b:4"));
}

TEST(Event, InvokeRunsOnTheListPresentWhenItStarts) {
    Fixture f;
    Listener* a = f.Make("a");
    Listener* b = f.Make("b");
    Listener* late = f.Make("late");
    f.e.Fired.Subscribe<&Listener::OnFired>(a);
    f.e.Fired.Subscribe<&Listener::OnFired>(b);
    // Changes the list from inside the first handler. The running Invoke keeps to the list it
    // began with, so b still gets 1 and late gets nothing until the next Fire.
    a->during = [&] {
        a->during = nullptr;
        f.e.Fired.Subscribe<&Listener::OnFired>(late);
        f.e.Fired.Unsubscribe<&Listener::OnFired>(b);
        f.e.Fired.Unsubscribe<&Listener::OnFired>(a);
    };
    f.e.Fire(1);
    EXPECT_THAT(f.j.Take(), ElementsAre("a:1", "b:1"));
    f.e.Fire(2);
    EXPECT_THAT(f.j.Take(), ElementsAre("late:2"));
}

TEST(Event, NestedInvokeFromAHandler) {
    Fixture f;
    Listener* a = f.Make("a");
    Listener* b = f.Make("b");
    f.e.Fired.Subscribe<&Listener::OnFired>(a);
    f.e.Fired.Subscribe<&Listener::OnFired>(b);
    a->during = [&] {
        // Cleared before the nested Fire, which calls a again; left in place it would fire 9
        // without end.
        a->during = nullptr;
        f.e.Fired.Unsubscribe<&Listener::OnFired>(b);
        f.e.Fire(9);
    };
    f.e.Fire(1);
    // The inner Invoke starts after b was removed, so only a sees 9. The outer one still holds b
    // and goes on to it once the inner one has returned.
    EXPECT_THAT(f.j.Take(), ElementsAre("a:1", "a:9", "b:1"));
}

// Destruction is stricter than unsubscribing: a handler unsubscribed during an Invoke still gets
// that call, while one whose target was destroyed does not.
TEST(Event, DestroyedTargetsAreSkippedAtOnce) {
    Fixture f;
    Listener* a = f.Make("a");
    Listener* b = f.Make("b");
    f.e.Fired.Subscribe<&Listener::OnFired>(a);
    f.e.Fired.Subscribe<&Listener::OnFired>(b);
    a->during = [&] { engine::Destroy(&b->GetObject()); };  // during the same Invoke
    f.e.Fire(1);
    EXPECT_THAT(f.j.Take(), ElementsAre("a:1"));
    f.t.Frames(1);  // memory reclaimed; the handler entry must not dangle
    a->during = nullptr;
    f.e.Fire(2);
    EXPECT_THAT(f.j.Take(), ElementsAre("a:2"));
}

TEST(Event, LambdaConnectionsDisconnectWhenTheyGo) {
    Fixture f;
    std::vector<int> got;
    {
        Connection kept = f.e.Fired.Subscribe([&](int v) { got.push_back(v); });
        Connection moved;
        {
            Connection c = f.e.Fired.Subscribe([&](int v) { got.push_back(v * 10); });
            moved = std::move(c);
        }
        // The end of c's scope must not cut the subscription, since the move handed it over to the
        // other connection.
        EXPECT_TRUE(moved.Connected());
        f.e.Fire(1);
        moved.Disconnect();
        moved.Disconnect();
        f.e.Fire(2);
        // Gives up control without unsubscribing, so the handler still receives 3 after this scope
        // has ended.
        kept.Release();  // for the event's whole life
    }
    f.e.Fire(3);
    // Fire(1) reaches both lambdas and gives 1 and 10. With the second one disconnected, 2 and 3
    // arrive once each.
    EXPECT_THAT(got, ElementsAre(1, 10, 2, 3));
    // A connection that outlives its event is harmless.
    auto gone = std::make_unique<Emitter>();
    Connection late = gone->Fired.Subscribe([](int) {});
    gone.reset();
    late.Disconnect();
}

TEST(Event, ThrowingHandlerIsLoggedAndTheNextOneRuns) {
    Fixture f;
    Listener* a = f.Make("Loud");
    Listener* b = f.Make("b");
    // Thrown after the journal entry is written, so "Loud:1" appears although the handler fails.
    a->during = [] { throw std::runtime_error("handler broke"); };
    f.e.Fired.Subscribe<&Listener::OnFired>(a);
    Connection c = f.e.Fired.Subscribe([](int) { throw std::runtime_error("lambda broke"); });
    f.e.Fired.Subscribe<&Listener::OnFired>(b);
    f.e.Fire(1);
    EXPECT_THAT(f.j.Take(), ElementsAre("Loud:1", "b:1"));
    // For a component the log names its type and its object. The lambda has neither to offer, so
    // only its exception text is checked.
    EXPECT_TRUE(f.t.Log().Contains("exception in Listener.event handler on \"Loud\": handler broke"))
        << ::testing::PrintToString(f.t.Log().Texts());
    EXPECT_TRUE(f.t.Log().Contains("lambda broke"));
}

TEST(Ref, TestsFalseAtOnceAndComparesByIdentity) {
    Fixture f;
    Listener* a = f.Make("a");
    Listener* b = f.Make("b");
    Ref<Listener> ra = a, ra2 = a, rb = b;
    Ref<engine::Component> base = ra;
    Ref<SceneObject> obj = &a->GetObject();
    Ref<engine::Transform> tr = &a->GetTransform();
    EXPECT_TRUE(ra == ra2);
    EXPECT_FALSE(ra == rb);
    // Identity holds across static types: a reference to the base component equals one to the
    // derived listener it was made from.
    EXPECT_TRUE(base == ra);
    EXPECT_TRUE(ra == a);
    EXPECT_FALSE(Ref<Listener>());
    engine::Destroy(&a->GetObject());
    // Checked before any frame runs: destroying the object ends the references to its listener and
    // its transform too, not just the one to the object.
    for (bool alive : {static_cast<bool>(ra), static_cast<bool>(base), static_cast<bool>(obj),
                       static_cast<bool>(tr)})
        EXPECT_FALSE(alive);
    EXPECT_EQ(ra.Get(), nullptr);
    EXPECT_TRUE(ra == nullptr);
    EXPECT_TRUE(ra == Ref<Listener>());  // as absent things compare
    f.t.Frames(1);  // memory gone; the refs still answer
    EXPECT_FALSE(ra2);
    EXPECT_TRUE(rb);
    engine::Destroy(b);
    EXPECT_FALSE(rb);
    // No frame has run since the Destroy, so b's memory has not been reclaimed and it can still
    // name its object.
    EXPECT_TRUE(Ref<SceneObject>(&b->GetObject()));  // the object stays
}

TEST(FindObjects, OnlyActiveOnesInCreationOrderAcrossScenes) {
    Fixture f;
    f.t.LoadScene([] {});
    Listener* kept = f.Make("kept");
    engine::DontDestroyOnLoad(kept->GetObject());
    Listener* a = f.Make("a");
    f.Make("off")->GetObject().SetActive(false);
    Listener* disabled = f.Make("disabled");
    disabled->SetEnabled(false);
    // An inactive object keeps its components out of the search, but a disabled component on an
    // active object is found. The kept listener comes first because it was made first, whichever
    // scene holds it.
    EXPECT_THAT(engine::FindObjectsOfType<Listener>(), ElementsAre(kept, a, disabled));
    EXPECT_EQ(engine::FindObjectOfType<Listener>(), kept);
    engine::Destroy(&kept->GetObject());
    EXPECT_EQ(engine::FindObjectOfType<Listener>(), a);
    EXPECT_EQ(engine::FindObjectOfType<Probe>(), nullptr);
}

// The same method and target are in the list three times, so one Fire makes three calls. Leaving
// the scope takes one entry, and two unsubscribes by method then empty the list.
TEST(Event, AMethodConnectionRemovesItsOwnSubscriptionOnly) {
    Fixture f;
    Listener* a = f.Make("a");
    f.e.Fired.Subscribe<&Listener::OnFired>(a);  // by hand, before
    {
        Connection c = f.e.Fired.Connect<&Listener::OnFired>(a);
        f.e.Fired.Subscribe<&Listener::OnFired>(a);  // by hand, after: the latest
        f.e.Fire(1);
        EXPECT_THAT(f.j.Take(), ElementsAre("a:1", "a:1", "a:1"));
        EXPECT_TRUE(c.Connected());
    }
    // The connection took its own subscription; the latest one made by hand is still there.
    EXPECT_EQ(f.e.Fired.SubscriberCount(), 2u);
    f.e.Fired.Unsubscribe<&Listener::OnFired>(a);
    f.e.Fired.Unsubscribe<&Listener::OnFired>(a);
    f.e.Fire(2);
    EXPECT_THAT(f.j.Take(), IsEmpty());
}

TEST(Event, AMethodConnectionFollowsUnsubscribeMovesAndTheEventsEnd) {
    Fixture f;
    Listener* a = f.Make("a");
    Connection c = f.e.Fired.Connect<&Listener::OnFired>(a);
    // The connection's entry is the only one and therefore the latest, so removal by method takes
    // it and leaves the connection with nothing to undo.
    f.e.Fired.Unsubscribe<&Listener::OnFired>(a);  // by method, as before: removes it
    EXPECT_EQ(f.e.Fired.SubscriberCount(), 0u);
    c.Disconnect();  // nothing left to remove: nothing happens
    EXPECT_FALSE(c.Connected());

    Connection moved;
    {
        Connection inner = f.e.Fired.Connect<&Listener::OnFired>(a);
        moved = std::move(inner);
    }
    f.e.Fire(3);
    // The subscription survived the end of inner's scope because the move had passed it on.
    EXPECT_THAT(f.j.Take(), ElementsAre("a:3"));
    // A connection that outlives its event is harmless.
    auto gone = std::make_unique<Emitter>();
    Connection late = gone->Fired.Connect<&Listener::OnFired>(a);
    gone.reset();
    late.Disconnect();
    moved.Disconnect();
    f.e.Fire(4);
    EXPECT_THAT(f.j.Take(), IsEmpty());
}

// A component that listens to whichever emitters it holds keeps one list: each drop takes the latest
// connection made to that emitter, as an unsubscribe by method takes the latest subscription.
TEST(ConnectionList, DropsTheLatestConnectionToThatEventAndTheRestGoWithIt) {
    Fixture f;
    Listener* a = f.Make("a");
    Emitter other;
    auto gone = std::make_unique<Emitter>();
    {
        engine::ConnectionList list;
        list.Connect<&Listener::OnFired>(f.e.Fired, a);
        list.Connect<&Listener::OnOther>(other.Fired, a);
        list.Connect<&Listener::OnOther>(f.e.Fired, a);  // the latest to f.e
        list.Connect<&Listener::OnFired>(gone->Fired, a);
        f.e.Fire(1);
        // The emitter has both methods of a connected and calls them in the order they were made.
        EXPECT_THAT(f.j.Take(), ElementsAre("a:1", "a other:1"));

        list.Drop(f.e.Fired);
        f.e.Fire(2);
        other.Fire(3);
        EXPECT_THAT(f.j.Take(), ElementsAre("a:2", "a other:3"));  // the other emitter's stays

        gone.reset();
        Emitter never;
        list.Drop(never.Fired);  // never connected: nothing
        // Four connections less the one dropped. The one to the emitter that has gone still counts
        // until the list itself goes.
        EXPECT_EQ(list.Size(), 3u);
        list.Drop(f.e.Fired);
        list.Drop(f.e.Fired);  // none left to it: nothing
        f.e.Fire(4);
        EXPECT_THAT(f.j.Take(), IsEmpty());
        EXPECT_EQ(other.Fired.SubscriberCount(), 1u);
    }
    // The connections still held, to an emitter alive and to one gone, went with the list.
    EXPECT_EQ(other.Fired.SubscriberCount(), 0u);
}

}  // namespace
}  // namespace tf::test
