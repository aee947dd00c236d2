/*
 * Checks when routines, written as C++ coroutines, start, wait, resume and end, and when calls
 * delayed with Invoke fire. A typical test builds a Fixture, starts a coroutine on its Host, steps
 * the engine with Frames and compares what the coroutine wrote into the Journal. Take empties the
 * journal, so a comparison covers only the lines written since the one before. Expected frame
 * counts rest on a frame lasting 1/60 s at time scale 1.
 */
#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "probe.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using engine::Routine;
using engine::RoutineHandle;
using engine::SceneObject;
using ::testing::ElementsAre;

// Owner of the routines under test; Call is the target of the delayed calls, counted so that a
// second firing would show.
struct Host : engine::Component {
    int calls = 0;
    void Call() { ++calls; }
};

// Writes "<tag>.<step>" before each wait; `kind` picks the wait.
enum class WaitKind { Seconds0, NextFrame, Until, Seconds };
// With waits = 2 the journal gets tag.0, tag.1 and tag.end, the last one after the second wait is
// over. With waits = 0 it writes tag.end and finishes without suspending. The tag is taken by
// value so that it lives in the coroutine across waits; the journal is only pointed to and must
// outlive the routine.
Routine Steps(Journal* j, std::string tag, WaitKind kind, int waits, double seconds = 0.0) {
    for (int i = 0; i < waits; ++i) {
        j->Add(tag + "." + std::to_string(i));
        switch (kind) {
            case WaitKind::Seconds0: co_await engine::WaitForSeconds{0}; break;
            case WaitKind::NextFrame: co_await engine::NextFrame{}; break;
            // The condition holds from the start, so any delay comes from the wait itself and not
            // from the condition.
            case WaitKind::Until: co_await engine::WaitUntil{[] { return true; }}; break;
            case WaitKind::Seconds: co_await engine::WaitForSeconds{seconds}; break;
        }
    }
    j->Add(tag + ".end");
}

// Counts resumptions, not starts: n is still 0 when StartRoutine returns and grows by one per
// frame after that. It has no end of its own, so a count that stops growing means something ended
// it.
Routine CountFrames(int* n) {
    for (;;) {
        co_await engine::NextFrame{};
        ++*n;
    }
}

// The condition holds a reference, which has a destructor of its own: it must be freed exactly once. GCC
// 12 destroys the temporaries of a co_await expression twice, so such a wait is a named local.
Routine UntilGone(Journal* j, engine::Ref<SceneObject> target) {
    engine::WaitUntil gone{[target] { return !target; }};
    co_await gone;
    j->Add("gone");
}

struct Fixture {
    Journal j;  // before the engine: its teardown still writes
    TestEngine t;
    Host* host = nullptr;
    Fixture() {
        // The scene's builder has run by the time host is used; the extra frame puts the new
        // object's first frame behind it before a test begins.
        t.LoadScene([this] { host = SceneObject::Create("Host")->AddComponent<Host>(); });
        t.Frames(1);
    }
};

// Two waits take two frames: r.0 is written before StartRoutine returns, r.1 in the first frame
// and r.end in the second. Once ended, the routine is neither running nor counted as active.
TEST(Routine, RunsToItsFirstWaitInsideStartRoutine) {
    Fixture f;
    RoutineHandle h = f.host->StartRoutine(Steps(&f.j, "r", WaitKind::NextFrame, 2));
    EXPECT_TRUE(h);
    EXPECT_THAT(f.j.Take(), ElementsAre("r.0"));
    EXPECT_TRUE(f.t->Routines().IsRunning(h));
    f.t.Frames(1);
    EXPECT_THAT(f.j.Take(), ElementsAre("r.1"));
    f.t.Frames(1);
    EXPECT_THAT(f.j.Take(), ElementsAre("r.end"));
    EXPECT_FALSE(f.t->Routines().IsRunning(h));
    EXPECT_EQ(f.t->Routines().ActiveCount(), 0u);
}

// Three frames with the target alive must not release the wait. Destroying the target turns the
// captured reference false, which the condition reports at one of the next checks.
TEST(Routine, AConditionHoldingAReferenceWaitsForItAndIsFreedOnce) {
    Fixture f;
    SceneObject* other = SceneObject::Create("Other");
    f.host->StartRoutine(UntilGone(&f.j, engine::Ref<SceneObject>(other)));
    f.t.Frames(3);
    EXPECT_TRUE(f.j.Take().empty());
    engine::Destroy(other);
    f.t.Frames(2);
    EXPECT_THAT(f.j.Take(), ElementsAre("gone"));
}

// A routine started between frames resumes in the frame that follows. One started in an Update
// meets that same frame's routine phase while already waiting, and must be passed over until the
// frame after.
TEST(Routine, ShortWaitsResumeInTheNextFrameWhereverTheyBegin) {
    struct Case {
        WaitKind kind;
        bool fromUpdate;  // begun in an Update, before that frame's routine phase
    };
    for (const Case c : {Case{WaitKind::Seconds0, false}, Case{WaitKind::NextFrame, false},
                         Case{WaitKind::Until, false}, Case{WaitKind::Seconds0, true},
                         Case{WaitKind::NextFrame, true}, Case{WaitKind::Until, true},
                         Case{WaitKind::Seconds, true}}) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " fromUpdate " << c.fromUpdate);
        Fixture f;
        // 1e-7 s is used by the Seconds kind alone: a wait above zero but far shorter than one
        // frame.
        auto start = [&] { f.host->StartRoutine(Steps(&f.j, "r", c.kind, 1, 1e-7)); };
        if (c.fromUpdate) {
            Probe* p = f.host->GetObject().AddComponent<Probe>("p", f.j);
            f.t.Frames(1);
            // The action replaces itself first, so the routine is started in one frame only. Hook
            // runs a copy of the action, which keeps the captures alive after the replacement.
            p->On("Update", [&start, p] {
                p->On("Update", [] {});
                start();
            });
        } else {
            start();
        }
        f.t.Frames(1);
        const auto first = f.j.Take();
        // The probe's own hooks land in the same journal, so r.end is counted rather than the
        // whole list compared.
        EXPECT_EQ(std::count(first.begin(), first.end(), "r.end"), c.fromUpdate ? 0 : 1);
        f.t.Frames(1);
        const auto second = f.j.Take();
        EXPECT_EQ(std::count(second.begin(), second.end(), "r.end"), c.fromUpdate ? 1 : 0);
    }
}

// A frame adds 1/60 s times the scale to the wait. At 0.5 that is 1/120 s, so one second takes 120
// frames; at 2 it takes 30; at 0 the wait makes no progress.
TEST(Routine, WaitsFollowTheTimeScale) {
    struct Case {
        float scale;
        int framesToResume;  // 0: never within 600 frames
    };
    for (const Case c : {Case{1.0f, 60}, Case{0.5f, 120}, Case{2.0f, 30}, Case{0.0f, 0}}) {
        SCOPED_TRACE(c.scale);
        Fixture f;
        f.t->SetTimeScale(c.scale);
        f.host->StartRoutine(Steps(&f.j, "r", WaitKind::Seconds, 1, 1.0));
        // Drops r.0, written during StartRoutine. From here on a journal that is not empty means
        // the wait is over.
        f.j.Take();
        int frames = 0;
        while (frames < 600 && f.j.lines.empty()) {
            f.t.Frames(1);
            ++frames;
        }
        // An empty journal means the loop gave up after 600 frames, reported as 0 to match the
        // table.
        EXPECT_EQ(f.j.lines.empty() ? 0 : frames, c.framesToResume);
    }
}

// The 100 frames at scale 0 count for nothing: the whole 0.5 s is still to run afterwards, which
// is 30 frames of 1/60 s.
TEST(Routine, PausedRoutineResumesWhenTimeRunsAgain) {
    Fixture f;
    f.host->StartRoutine(Steps(&f.j, "r", WaitKind::Seconds, 1, 0.5));
    f.j.Take();
    f.t->SetTimeScale(0.0f);
    f.t.Frames(100);
    EXPECT_TRUE(f.j.lines.empty());
    f.t->SetTimeScale(1.0f);
    f.t.Frames(30);
    EXPECT_THAT(f.j.Take(), ElementsAre("r.end"));
}

// Routines due in the same frame resume by when their current wait began, not by when they were
// started. In frame 30 late and same have waited since the start but soon only since frame 15, so
// soon.end comes after late.1 and same.1. In frame 60 late.end and same.end keep their starting
// order.
TEST(Routine, ResumesInTheOrderTheyBeganWaiting) {
    Fixture f;
    f.host->StartRoutine(Steps(&f.j, "late", WaitKind::Seconds, 2, 0.5));
    f.host->StartRoutine(Steps(&f.j, "soon", WaitKind::Seconds, 2, 0.25));
    f.host->StartRoutine(Steps(&f.j, "frame", WaitKind::NextFrame, 1));
    f.host->StartRoutine(Steps(&f.j, "same", WaitKind::Seconds, 2, 0.5));
    f.t.Frames(60);
    EXPECT_THAT(f.j.Take(), ElementsAre("late.0", "soon.0", "frame.0", "same.0", "frame.end", "soon.1",
                                        "late.1", "same.1", "soon.end", "late.end", "same.end"));
}

TEST(Routine, StoppingEmptyEndedOrStaleHandlesIsHarmless) {
    Fixture f;
    RoutineHandle empty;
    f.host->StopRoutine(empty);
    // With no waits the routine is over before StartRoutine returns, so the handle it gives refers
    // to a routine that has already ended.
    RoutineHandle ended = f.host->StartRoutine(Steps(&f.j, "quick", WaitKind::NextFrame, 0));
    EXPECT_FALSE(f.t->Routines().IsRunning(ended));
    // StopRoutine clears the handle passed to it, so a copy is needed to try the same old value
    // twice.
    RoutineHandle stale = ended;
    // The ended routine's slot is reused by the next one: the old handle must not reach it.
    int n = 0;
    RoutineHandle counting = f.host->StartRoutine(CountFrames(&n));
    f.host->StopRoutine(stale);
    f.host->StopRoutine(ended);
    EXPECT_FALSE(ended);  // cleared
    f.t.Frames(3);
    // Three frames, three counts: neither stop with an old handle touched the routine started
    // later.
    EXPECT_EQ(n, 3);
    f.host->StopRoutine(counting);
    f.host->StopRoutine(counting);
    f.t.Frames(3);
    EXPECT_EQ(n, 3);
}

// Takes a pointer to its handle because the handle exists only once StartRoutine has returned. The
// first wait gives the caller time to store it before it is read.
Routine StopsItself(Journal* j, Host* host, RoutineHandle* self) {
    j->Add("before");
    co_await engine::NextFrame{};
    host->StopRoutine(*self);
    j->Add("after stop");
    co_await engine::NextFrame{};
    j->Add("never");
}

// Stopping does not cut the running step short: "after stop" is still written, and the routine
// goes no further than its next co_await.
TEST(Routine, StoppingFromInsideEndsAtTheNextWait) {
    Fixture f;
    RoutineHandle self;
    self = f.host->StartRoutine(StopsItself(&f.j, f.host, &self));
    f.t.Frames(5);
    EXPECT_THAT(f.j.Take(), ElementsAre("before", "after stop"));
    EXPECT_EQ(f.t->Routines().ActiveCount(), 0u);
}

// Two frames run before the act and three after it, so n is 5 if the routine lives on and 2 if it
// was ended. Only disabling the component leaves it running.
TEST(Routine, WhatEndsARoutine) {
    enum class Act { DisableComponent, DeactivateObject, DeactivateParent, DestroyObject, DestroyComponent, StopAll };
    struct Case {
        Act act;
        bool keepsRunning;
    };
    for (const Case c : {Case{Act::DisableComponent, true}, Case{Act::DeactivateObject, false},
                         Case{Act::DeactivateParent, false}, Case{Act::DestroyObject, false},
                         Case{Act::DestroyComponent, false}, Case{Act::StopAll, false}}) {
        SCOPED_TRACE(static_cast<int>(c.act));
        Fixture f;
        // Placed under the host's object so that deactivating the host reaches the routine through
        // the hierarchy.
        SceneObject* child = SceneObject::Create("Child", &f.host->GetTransform());
        Host* h = child->AddComponent<Host>();
        int n = 0;
        h->StartRoutine(CountFrames(&n));
        f.t.Frames(2);
        switch (c.act) {
            case Act::DisableComponent: h->SetEnabled(false); break;
            case Act::DeactivateObject: child->SetActive(false); break;
            case Act::DeactivateParent: f.host->GetObject().SetActive(false); break;
            case Act::DestroyObject: engine::Destroy(child); break;
            case Act::DestroyComponent: engine::Destroy(h); break;
            case Act::StopAll: h->StopAllRoutines(); break;
        }
        f.t.Frames(3);
        EXPECT_EQ(n, c.keepsRunning ? 5 : 2);
        if (c.act == Act::DeactivateObject) {
            child->SetActive(true);  // reactivating does not bring it back
            f.t.Frames(2);
            EXPECT_EQ(n, 2);
        }
    }
}

// The refusal shows in an empty handle and a log message; the caller gets no exception.
TEST(Routine, InactiveObjectStartsNoRoutine) {
    Fixture f;
    f.host->GetObject().SetActive(false);
    int n = 0;
    EXPECT_FALSE(f.host->StartRoutine(CountFrames(&n)));
    f.t.Frames(2);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(f.t.Log().Contains("not started"));
}

// The inner routine runs to its first wait inside the outer one's step, so inner.0 falls between
// the outer's two lines. It also begins waiting first, and therefore resumes first in the next
// frame.
TEST(Routine, RoutineStartedByARoutineRunsAtOnce) {
    Fixture f;
    struct Nest {
        // What the coroutine needs comes in as parameters, which are kept in the coroutine itself.
        // Captures of a temporary lambda would be gone after the first wait.
        static Routine Outer(Journal* j, Host* host) {
            j->Add("outer");
            host->StartRoutine(Steps(j, "inner", WaitKind::NextFrame, 1));
            j->Add("outer back");
            co_await engine::NextFrame{};
            j->Add("outer end");
        }
    };
    f.host->StartRoutine(Nest::Outer(&f.j, f.host));
    EXPECT_THAT(f.j.Take(), ElementsAre("outer", "inner.0", "outer back"));
    f.t.Frames(1);
    EXPECT_THAT(f.j.Take(), ElementsAre("inner.end", "outer end"));
}

// One routine's step stops others in the middle of the routine phase: one still to resume this frame,
// one that already resumed and waits again; a new routine takes a freed slot at once. Nothing stopped
// resumes, the newcomer waits for the next frame, the rest keep their order. With and without a timed
// wait due in the same phase, which takes the scheduler's other path.
TEST(Routine, StopsDuringTheRoutinePhaseLeaveNoStaleWaits) {
    for (const bool withTimed : {false, true}) {
        SCOPED_TRACE(withTimed ? "with a timed wait due" : "frame waits only");
        Fixture f;
        RoutineHandle a, c;
        struct Stopper {
            // The handles are passed by pointer because c is assigned only after this routine has
            // started; both are read one frame later, when they are filled in.
            static Routine Run(Journal* j, Host* host, RoutineHandle* a, RoutineHandle* c) {
                co_await engine::NextFrame{};
                j->Add("stopper");
                host->StopRoutine(*a);  // resumed already this frame, waiting again
                host->StopRoutine(*c);  // not resumed yet this frame
                host->StartRoutine(Steps(j, "new", WaitKind::NextFrame, 1));
                // Keeps waiting without writing, so the scheduler still holds a live wait of the
                // routine that did the stopping.
                for (;;) co_await engine::NextFrame{};
            }
        };
        a = f.host->StartRoutine(Steps(&f.j, "a", WaitKind::NextFrame, 5));
        f.host->StartRoutine(Stopper::Run(&f.j, f.host, &a, &c));
        c = f.host->StartRoutine(Steps(&f.j, "c", WaitKind::NextFrame, 5));
        f.host->StartRoutine(Steps(&f.j, "d", WaitKind::NextFrame, 3));
        // One frame's length, so this wait falls due in the very frame in which the stops happen.
        if (withTimed) f.host->StartRoutine(Steps(&f.j, "t", WaitKind::Seconds, 1, 1.0 / 60.0));
        f.j.Take();
        f.t.Frames(1);
        if (withTimed)
            EXPECT_THAT(f.j.Take(), ElementsAre("a.1", "stopper", "new.0", "d.1", "t.end"));
        else
            EXPECT_THAT(f.j.Take(), ElementsAre("a.1", "stopper", "new.0", "d.1"));
        f.t.Frames(1);
        EXPECT_THAT(f.j.Take(), ElementsAre("new.end", "d.2"));  // new began waiting before d
        f.t.Frames(2);
        // d has three waits: d.1, d.2 and d.end come in frames one, two and three. The fourth
        // frame would show a late resume of a or c.
        EXPECT_THAT(f.j.Take(), ElementsAre("d.end"));
        EXPECT_FALSE(f.t->Routines().IsRunning(a));
        EXPECT_FALSE(f.t->Routines().IsRunning(c));
    }
}

// At scale 0.5 a frame adds 1/120 s, so 0.5 s is reached in frame 60 and not in frame 59. The
// further 120 frames would show a call that repeats.
TEST(DelayedCall, RunsOnceAtItsScaledTime) {
    Fixture f;
    f.t->SetTimeScale(0.5f);
    f.host->Invoke(&Host::Call, 0.5f);
    f.t.Frames(59);
    EXPECT_EQ(f.host->calls, 0);
    f.t.Frames(1);
    EXPECT_EQ(f.host->calls, 1);
    f.t.Frames(120);
    EXPECT_EQ(f.host->calls, 1);
}

// 0.1 s is about 6 frames, so 30 frames are well past the due time. Unlike a routine, a delayed
// call outlives the deactivation of its object.
TEST(DelayedCall, OnlyDestructionCancelsIt) {
    struct Case {
        const char* act;
        int calls;
    };
    for (const Case c : {Case{"disable", 1}, Case{"deactivate", 1}, Case{"destroy", 0}}) {
        SCOPED_TRACE(c.act);
        Fixture f;
        f.host->Invoke(&Host::Call, 0.1f);
        const std::string act = c.act;
        // Turns false when the host is destroyed, so the count is not read through the raw pointer
        // afterwards.
        engine::Ref<Host> ref = f.host;
        if (act == "disable") f.host->SetEnabled(false);
        if (act == "deactivate") f.host->GetObject().SetActive(false);
        if (act == "destroy") engine::Destroy(&f.host->GetObject());
        f.t.Frames(30);
        EXPECT_EQ(ref ? ref->calls : 0, c.calls);
    }
}

}  // namespace
}  // namespace tf::test
