/*
 * Runs tweens and sequences frame by frame in a TestEngine and compares the animated values with
 * ones worked out by hand. At the 60 frames per second most tests rely on, 30 frames are half a
 * second, so a frame count stands directly for a point in a tween's course. Linear ease is set
 * wherever a halfway value should be the plain average. Later tests cover how tweens end: by
 * completing, by being killed, or by losing their target. Sequences are built from tweens that
 * have not yet started and then drive them.
 */
#include <gmock/gmock.h>

#include "platform/core/core.h"
#include "platform/motion/tween.h"
#include "support/test_engine.h"

namespace tf::test {
namespace {

using namespace tf::engine;
using ::testing::ElementsAre;

// This tolerance suits values that have landed on their end. Checks in the middle of a tween pass
// a looser 1e-3, since they depend on the exact elapsed time.
constexpr float kEps = 1e-4f;

void ExpectNear(const Vector3& a, const Vector3& b, float eps = kEps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

Transform& MakeObject(const char* name = "T") { return SceneObject::Create(name)->GetTransform(); }

TEST(Ease, EveryEaseStartsAtZeroAndEndsAtOne) {
    for (Ease e : {Ease::Linear, Ease::InQuad, Ease::OutQuad, Ease::InOutQuad, Ease::InCubic, Ease::OutCubic,
                   Ease::InOutCubic, Ease::InSine, Ease::OutSine, Ease::InOutSine}) {
        EXPECT_FLOAT_EQ(Evaluate(e, 0.0f), 0.0f);
        EXPECT_FLOAT_EQ(Evaluate(e, 1.0f), 1.0f);
    }
    // Worked by hand: OutQuad at 0.5 is 1 - 0.5 * 0.5 = 0.75. InOutQuad at 0.25 is 2 * 0.0625 =
    // 0.125, and at 0.75 it mirrors that as 1 - 0.125 = 0.875.
    struct Case { Ease ease; float t, expected; };
    for (const Case& c : {Case{Ease::Linear, 0.25f, 0.25f}, Case{Ease::InQuad, 0.5f, 0.25f},
                          Case{Ease::OutQuad, 0.5f, 0.75f}, Case{Ease::InOutQuad, 0.25f, 0.125f},
                          Case{Ease::InOutQuad, 0.75f, 0.875f}})
        EXPECT_FLOAT_EQ(Evaluate(c.ease, c.t), c.expected) << static_cast<int>(c.ease);
    EXPECT_EQ(kDefaultEase, Ease::OutQuad);
}

// Each maker against its end value at its duration and its value halfway (linear ease).
TEST(Tween, EachKindEndsAtItsEndValueAtItsDuration) {
    TestEngine t;
    // The read function picks the property that the tween changes, so positions, scales and
    // rotations can share one loop. Rotation is read as the direction in which the object's right
    // axis points.
    struct Case {
        const char* name;
        std::function<Tween(Transform&)> make;
        std::function<Vector3(Transform&)> read;
        Vector3 half, end;
    };
    // Objects start at (0, 1, 2), so Move is halfway at (1, 2.5, 4), and the single-axis makers
    // leave the other two axes alone. Half of the 90 degree turn is 45 degrees, hence 0.7071
    // twice. The snapped move rounds what it writes: halfway 1.7 becomes 2, and the end 3.4
    // becomes 3.
    const std::vector<Case> cases = {
        {"Move", [](Transform& x) { return Tweens::Move(x, {2, 4, 6}, 1.0f); }, [](Transform& x) { return x.Position(); },
         {1, 2.5f, 4}, {2, 4, 6}},
        {"MoveY", [](Transform& x) { return Tweens::MoveY(x, -5.0f, 1.0f); }, [](Transform& x) { return x.Position(); },
         {0, -2, 2}, {0, -5, 2}},
        {"LocalMoveX", [](Transform& x) { return Tweens::LocalMoveX(x, 4.0f, 1.0f); },
         [](Transform& x) { return x.LocalPosition(); }, {2, 1, 2}, {4, 1, 2}},
        {"Scale", [](Transform& x) { return Tweens::Scale(x, 3.0f, 1.0f); }, [](Transform& x) { return x.LocalScale(); },
         {2, 2, 2}, {3, 3, 3}},
        {"LocalRotate", [](Transform& x) { return Tweens::LocalRotate(x, {0, 0, 90}, 1.0f); },
         [](Transform& x) { return x.LocalRotation() * Vec3::Right; }, {0.70710678f, 0.70710678f, 0}, {0, 1, 0}},
        {"Snapped move", [](Transform& x) { return Tweens::Move(x, {3.4f, 1, 2}, 1.0f, true); },
         [](Transform& x) { return x.Position(); }, {2, 1, 2}, {3, 1, 2}},
    };
    for (const Case& c : cases) {
        Transform& x = MakeObject(c.name);
        // The start position has to be in place before frames run, because the expected halfway
        // values are measured from it.
        x.SetPosition({0, 1, 2});
        Tween tw = c.make(x).SetEase(Ease::Linear);
        t.Frames(30);
        ExpectNear(c.read(x), c.half, 1e-3f);
        EXPECT_TRUE(tw.IsActive()) << c.name;
        t.Frames(30);
        ExpectNear(c.read(x), c.end);
        EXPECT_TRUE(tw.IsComplete()) << c.name;
    }
}

TEST(Tween, CompletesAtItsDurationWhateverTheFrameRateAndCallsOnCompleteOnce) {
    // Steps such as 1/144 s are not exact in binary, so their sum can miss one second slightly.
    // Completion must still fall on frame number fps, neither one early nor one late.
    for (int fps : {30, 50, 60, 144}) {
        TestEngine t;
        t->SetTargetFrameRate(fps);
        Transform& x = MakeObject();
        int done = 0;
        Tween tw = Tweens::MoveX(x, 10.0f, 1.0f).OnComplete([&] { ++done; });
        t.Frames(fps - 1);
        EXPECT_FALSE(tw.IsComplete()) << fps;
        EXPECT_LT(x.Position().x, 10.0f);
        t.Frames(1);
        EXPECT_TRUE(tw.IsComplete()) << fps;
        EXPECT_FLOAT_EQ(x.Position().x, 10.0f);
        // Extra frames after the end would expose a callback that fires again or a finished tween
        // that stays in the active list.
        t.Frames(5);
        EXPECT_EQ(done, 1);
        EXPECT_EQ(Tweens::ActiveCount(), 0);
    }
}

TEST(Tween, DefaultEaseIsOutQuadAndStartValueIsReadWhenTheDelayEnds) {
    TestEngine t;
    Transform& x = MakeObject();
    // The delay lasts 30 frames, and the object is moved after 15 of them. At frame 60 the tween
    // is halfway from 2 to 10, and OutQuad gives 2 + 8 * 0.75 = 8. A start value read at creation
    // would give 7.5.
    Tween tw = Tweens::MoveX(x, 10.0f, 1.0f).SetDelay(0.5f);
    t.Frames(15);
    x.SetPosition({2, 0, 0});  // moved during the delay: the tween starts from here
    t.Frames(15 + 30);
    EXPECT_NEAR(x.Position().x, 2.0f + 8.0f * 0.75f, 1e-3f);
    t.Frames(30);
    EXPECT_FLOAT_EQ(x.Position().x, 10.0f);
}

TEST(Tween, TimeScaleZeroPausesAndPauseHolds) {
    TestEngine t;
    Transform& x = MakeObject();
    Tween tw = Tweens::MoveX(x, 1.0f, 1.0f).SetEase(Ease::Linear);
    t.Frames(30);
    t->SetTimeScale(0.0f);
    t.Frames(100);
    EXPECT_NEAR(x.Position().x, 0.5f, 1e-3f);
    // Time runs again before the tween is paused, so the second hold can only come from Pause.
    t->SetTimeScale(1.0f);
    tw.Pause();
    t.Frames(100);
    EXPECT_NEAR(x.Position().x, 0.5f, 1e-3f);
    tw.Play();
    // Exactly the remaining half second is run, which shows that the 200 held frames added nothing
    // to the tween's time.
    t.Frames(30);
    EXPECT_TRUE(tw.IsComplete());
}

TEST(Tween, JumpHopsAboveTheLineAndLandsOnTheTarget) {
    TestEngine t;
    Transform& x = MakeObject();
    // The arguments after the target are a height of 2, two hops and a duration of one second.
    // Each hop takes half a second, so the first one peaks at frame 15 with x = 1 and y = 2.
    Tween tw = Tweens::Jump(x, {4, 0, 0}, 2.0f, 2, 1.0f).SetEase(Ease::Linear);
    t.Frames(15);  // a quarter: the top of the first hop
    ExpectNear(x.Position(), {1, 2, 0}, 1e-3f);
    t.Frames(15);  // halfway: between hops, on the line
    ExpectNear(x.Position(), {2, 0, 0}, 1e-3f);
    t.Frames(30);
    ExpectNear(x.Position(), {4, 0, 0});
    EXPECT_TRUE(tw.IsComplete());
}

TEST(Tween, GenericFloatAndColourTweensReachTheirEnds) {
    TestEngine t;
    float value = 1.0f;
    Color colour{1, 0, 0, 1};
    // With no target object, the tween works only through its getter and setter. Both lambdas hold
    // references to the local variables, which must live as long as frames are run.
    Tweens::Float(nullptr, [&] { return value; }, [&](float v) { value = v; }, 3.0f, 0.5f).SetEase(Ease::Linear);
    Tweens::Colour(nullptr, [&] { return colour; }, [&](Color c) { colour = c; }, Color{0, 0, 1, 0}, 1.0f)
        .SetEase(Ease::Linear);
    // A quarter second is half of the float tween, so the value is halfway from 1 to 3.
    t.Frames(15);
    EXPECT_NEAR(value, 2.0f, 1e-3f);
    // The float tween ended 30 frames before this point and must not have moved past 3 while the
    // colour tween went on.
    t.Frames(45);
    EXPECT_FLOAT_EQ(value, 3.0f);
    EXPECT_EQ(colour, (Color{0, 0, 1, 0}));
}

TEST(Tween, LoopsRestartAndYoyo) {
    TestEngine t;
    Transform& a = MakeObject("a");
    Transform& b = MakeObject("b");
    Tween restart = Tweens::MoveX(a, 1.0f, 1.0f).SetEase(Ease::Linear).SetLoops(2, LoopType::Restart);
    Tween yoyo = Tweens::MoveX(b, 1.0f, 1.0f).SetEase(Ease::Linear).SetLoops(2, LoopType::Yoyo);
    // At one and a half passes both kinds stand at 0.5, so this point cannot tell them apart. The
    // check at 1.75 passes does: Restart is at 0.75 and Yoyo on its way back at 0.25.
    t.Frames(90);
    EXPECT_NEAR(a.Position().x, 0.5f, 1e-3f);
    EXPECT_NEAR(b.Position().x, 0.5f, 1e-3f);
    t.Frames(15);
    EXPECT_NEAR(a.Position().x, 0.75f, 1e-3f);  // second pass forwards again
    EXPECT_NEAR(b.Position().x, 0.25f, 1e-3f);  // second pass backwards
    t.Frames(15);
    EXPECT_TRUE(restart.IsComplete());
    EXPECT_TRUE(yoyo.IsComplete());
    EXPECT_FLOAT_EQ(a.Position().x, 1.0f);
    // Two yoyo passes go there and back, so the tween completes at its start value and not at its
    // end value.
    EXPECT_FLOAT_EQ(b.Position().x, 0.0f);
}

TEST(Sequence, RunsInOrderWithIntervalsJoinsAndCallbacks) {
    TestEngine t;
    Transform& x = MakeObject();
    std::vector<std::string> log;
    Sequence s = Tweens::NewSequence();
    // Append places a step after everything so far, while Join starts a tween together with the
    // one appended last. The half-second move in z therefore runs inside the one-second move in x
    // and adds nothing to the total of 1 + 0.5 + 1 = 2.5 s.
    s.AppendCallback([&] { log.push_back("begin"); })
        .Append(Tweens::MoveX(x, 1.0f, 1.0f).SetEase(Ease::Linear).OnComplete([&] { log.push_back("x"); }))
        .Join(Tweens::MoveZ(x, 2.0f, 0.5f).SetEase(Ease::Linear))
        .AppendInterval(0.5f)
        .AppendCallback([&] { log.push_back("after interval"); })
        .Append(Tweens::MoveY(x, 3.0f, 1.0f).SetEase(Ease::Linear))
        .OnComplete([&] { log.push_back("done"); });
    EXPECT_FLOAT_EQ(s.Duration(), 2.5f);
    // A callback at time zero waits for the first frame and does not run while the sequence is
    // being built.
    t.Frames(1);
    EXPECT_THAT(log, ElementsAre("begin"));
    // At half a second x is halfway, while the shorter joined move has already reached z = 2.
    t.Frames(29);
    ExpectNear(x.Position(), {0.5f, 0, 2}, 1e-3f);
    t.Frames(60);  // 1.5 s: first move done, interval over, second move not begun
    ExpectNear(x.Position(), {1, 0, 2}, 1e-3f);
    EXPECT_THAT(log, ElementsAre("begin", "x", "after interval"));
    // At two seconds the last move, which began at 1.5 s, is halfway to 3.
    t.Frames(30);
    ExpectNear(x.Position(), {1, 1.5f, 2}, 1e-3f);
    t.Frames(30);
    ExpectNear(x.Position(), {1, 3, 2});
    EXPECT_THAT(log, ElementsAre("begin", "x", "after interval", "done"));
    EXPECT_TRUE(s.IsComplete());
}

TEST(Sequence, RotationsAppendedReadTheirStartWhenTheyBegin) {
    TestEngine t;
    Transform& x = MakeObject();
    Sequence s = Tweens::NewSequence();
    // Each turn lasts 15 frames, so the checks after frames 15, 30 and 60 fall exactly on the end
    // of a turn.
    for (float z : {4.0f, -3.0f, 2.0f, 0.0f}) s.Append(Tweens::LocalRotate(x, {0, 0, z}, 0.25f));
    auto angleZ = [&] {
        float a = x.LocalEulerAngles().z;
        // Euler angles may come back in the range 0 to 360, where -3 degrees reads as 357.
        // Subtracting 360 above the half turn restores the sign.
        return a > 180.0f ? a - 360.0f : a;
    };
    t.Frames(15);
    EXPECT_NEAR(angleZ(), 4.0f, 1e-2f);
    t.Frames(15);
    EXPECT_NEAR(angleZ(), -3.0f, 1e-2f);
    t.Frames(30);
    EXPECT_NEAR(angleZ(), 0.0f, 1e-2f);
    EXPECT_TRUE(s.IsComplete());
}

TEST(Sequence, LoopsForeverRestartingFromItsBeginning) {
    TestEngine t;
    Transform& x = MakeObject();
    int begins = 0;
    Sequence s = Tweens::NewSequence();
    // A loop count of -1 means no end. One loop takes a second: up to scale 2 in 30 frames and
    // back to 1 in another 30, so each restart begins from the same scale.
    s.SetLoops(-1, LoopType::Restart)
        .SetEase(Ease::Linear)
        .AppendCallback([&] { ++begins; })
        .Append(Tweens::Scale(x, 2.0f, 0.5f).SetEase(Ease::Linear))
        .Append(Tweens::Scale(x, 1.0f, 0.5f).SetEase(Ease::Linear));
    t.Frames(15);
    EXPECT_NEAR(x.LocalScale().x, 1.5f, 1e-3f);
    t.Frames(15);
    EXPECT_NEAR(x.LocalScale().x, 2.0f, 1e-3f);
    // This brings the total to 255 frames, or 4.25 loops. Four loops are complete and the fifth
    // has begun, so the opening callback has run five times.
    t.Frames(30 + 60 * 3 + 15);  // three more loops and a quarter
    EXPECT_NEAR(x.LocalScale().x, 1.5f, 1e-3f);
    EXPECT_EQ(begins, 5);
    EXPECT_EQ(s.CompletedLoops(), 4);
    EXPECT_TRUE(s.IsActive());
}

TEST(Tween, KillingTheTargetEndsItsTweensAndOnlyThose) {
    TestEngine t;
    Transform& a = MakeObject("a");
    Transform& b = MakeObject("b");
    int completed = 0;
    Tween ta = Tweens::MoveX(a, 1.0f, 1.0f).OnComplete([&] { ++completed; });
    Tween tb = Tweens::MoveX(b, 1.0f, 1.0f);
    Sequence sa = Tweens::NewSequence();
    sa.Append(Tweens::Scale(a, 2.0f, 1.0f));
    t.Frames(10);
    // The count is two because the sequence is found through the scale tween inside it and counts
    // as one, next to the plain move. The tween on b is not touched.
    EXPECT_EQ(Tweens::Kill(a), 2);
    const float stoppedAt = a.Position().x;
    // Enough frames for every tween here to have finished, so anything that survived the kill
    // would show as movement or as a completion call.
    t.Frames(60);
    EXPECT_FALSE(ta.IsActive());
    EXPECT_FALSE(sa.IsActive());
    EXPECT_FLOAT_EQ(a.Position().x, stoppedAt);
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(tb.IsComplete());
    // Kill with completion jumps to the end and reports it.
    Tween again = Tweens::MoveX(a, 5.0f, 1.0f).OnComplete([&] { ++completed; });
    // No frame has run since this tween was made, so the jump to 5 and the callback both have to
    // happen inside the call.
    Tweens::Kill(a, true);
    EXPECT_FLOAT_EQ(a.Position().x, 5.0f);
    EXPECT_EQ(completed, 1);
}

TEST(Tween, DestroyingTheTargetObjectKillsItsTweensSilently) {
    TestEngine t;
    SceneObject* o = SceneObject::Create("Doomed");
    int completed = 0;
    Tween tw = Tweens::Move(o->GetTransform(), {1, 1, 1}, 1.0f).OnComplete([&] { ++completed; });
    Sequence forever = Tweens::NewSequence();
    // Looping forever, this sequence cannot end by itself, so an active count of zero later proves
    // that losing the target ended it.
    forever.SetLoops(-1).Append(Tweens::Scale(o->GetTransform(), 2.0f, 0.5f));
    t.Frames(5);
    // The pointer and its transform must not be used after this. From here on only the tween
    // handles are asked.
    Destroy(o);
    t.Frames(120);
    EXPECT_FALSE(tw.IsActive());
    EXPECT_FALSE(forever.IsActive());
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST(Tween, ACallbackThatThrowsIsLoggedAndOthersGoOn) {
    TestEngine t;
    Transform& x = MakeObject();
    bool second = false;
    // Both tweens last six frames and end in the same one, so an exception that escaped the first
    // callback would keep the second from being called.
    Tweens::MoveX(x, 1.0f, 0.1f).OnComplete([] { throw std::runtime_error("boom"); });
    Tweens::MoveY(x, 1.0f, 0.1f).OnComplete([&] { second = true; });
    t.Frames(10);
    EXPECT_TRUE(second);
    EXPECT_TRUE(t.Log().Contains("boom"));
}

TEST(Sequence, RefusesTweensThatAlreadyRun) {
    TestEngine t;
    Transform& x = MakeObject();
    Tween running = Tweens::MoveX(x, 1.0f, 1.0f);
    t.Frames(1);
    Sequence s = Tweens::NewSequence();
    // A refused tween adds no length to the sequence and keeps running on its own, which is why it
    // still completes below.
    s.Append(running);
    EXPECT_FLOAT_EQ(s.Duration(), 0.0f);
    EXPECT_TRUE(t.Log().Contains("cannot be nested"));
    t.Frames(60);
    EXPECT_TRUE(running.IsComplete());
}

}  // namespace
}  // namespace tf::test
