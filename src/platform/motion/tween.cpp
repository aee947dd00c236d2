/*
 * Runs tweens and sequences. A maker builds a shared state with a closure that reads the start
 * value and one that writes the mixed value, then registers it with the engine's TweenSystem. Each
 * frame the system steps its states: a step advances the clock, renders the value for that time
 * and finishes the tween at its end. A sequence renders by moving a playhead along its timeline
 * and rendering its children from there, so nested tweens are not stepped themselves. Handles
 * change the same state the system reads, and ending a tween only sets a flag; the list is pruned
 * after the frame's pass.
 */
#include "platform/motion/tween.h"

#include <algorithm>
#include <cmath>

#include "platform/motion/tween_state.h"
#include "platform/core/trig.h"

namespace tf::engine {

using detail::TweenState;

namespace {

// Frame times are floats: 50 frames of 0.02 s sum to a hair under 1 s. A tween within this of its end
// has ended.
constexpr double kEndTolerance = 1e-5;

// An exception from a callback, getter or setter stops here and is reported if an engine exists,
// so the tweens after it in the same pass still run.
void Guard(const Object* where, const char* what, const std::function<void()>& f) {
    if (!f) return;
    try {
        f();
    } catch (...) {
        if (Engine* e = Engine::Current()) e->ReportException(where, what);
    }
}

void Render(TweenState& s, double t, bool nested);

// Moves the playhead of a sequence to `at`. Children past their end are rendered again at their
// end value on each pass, so of two that drive the same property the later item wins.
void RenderTimeline(TweenState& s, double at) {
    // Index loops: a callback may append to this very sequence.
    const std::size_t n = s.items.size();
    // Tweens the playhead has moved back before (a restart, a backward yoyo pass) go back to their start
    // first, latest first, so that earlier tweens on the same property have the last word.
    for (std::size_t i = n; i-- > 0;) {
        std::shared_ptr<TweenState> child = s.items[i].tween;
        if (!child || child->killed || !child->started) continue;
        // Clearing lastLocal below means a child is rewound once, then left alone until the
        // playhead reaches it again.
        if (at - s.items[i].start - child->delay < 0.0 && child->lastLocal > 0.0) {
            Render(*child, 0.0, true);
            child->lastLocal = 0.0;
            child->atEnd = false;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float start = s.items[i].start;
        if (!s.items[i].tween) {
            // Fires a callback once per forward crossing: a move from 0.9 to 1.1 runs one placed
            // at 1.0, and the next move, from 1.1, does not. When the playhead moves backwards no
            // start can pass both halves of the test.
            if (s.timelineLast < start && start <= at) {
                auto cb = s.items[i].callback;
                Guard(s.target, "sequence callback", cb);
            }
            continue;
        }
        std::shared_ptr<TweenState> child = s.items[i].tween;
        if (child->killed) continue;
        // For a child placed at 1 s with a 0.5 s delay and one loop of 2 s, a playhead at 2 gives
        // 0.5, and one at 4 gives 2.5, which is cut to 2 below.
        double local = at - start - child->delay;
        if (local < 0.0) continue;
        const double length = static_cast<double>(child->duration) * child->LoopsWhenNested();
        local = std::min(local, length);
        Render(*child, local, true);
        child->lastLocal = local;
        if (local >= length) {
            // Without this flag OnComplete would run on every pass after the child's end. It is
            // cleared when the playhead stands before that end, so a repeated sequence reports the
            // child again.
            if (!child->atEnd) {
                child->atEnd = true;
                Guard(child->target, "tween OnComplete", child->onComplete);
            }
        } else {
            child->atEnd = false;
        }
    }
    s.timelineLast = at;
}

// Shows the tween at `t` seconds after its delay (t within its length).
void Render(TweenState& s, double t, bool nested) {
    // The start value is read on the first render, not at creation, so the second of two appended
    // moves begins where the first left the object. The flag is set before the getter runs, so a
    // getter that throws is not tried again.
    if (!s.started) {
        s.started = true;
        if (s.capture && !s.TargetGone()) Guard(s.target, "tween start", s.capture);
    }
    const int loops = nested ? s.LoopsWhenNested() : s.loops;
    const double d = s.duration;
    int loop = 0;
    double frac = 1.0;
    if (d > 0.0) {
        loop = static_cast<int>(std::floor(t / d));
        double in = t - loop * d;
        // The final instant belongs to the last loop: three loops of 1 s at t = 3 give floor 3,
        // which becomes loop 2 at its full length instead of the start of a fourth.
        if (loops > 0 && loop >= loops) {
            loop = loops - 1;
            in = d;
        }
        frac = in / d;
    } else if (loops > 0) {
        // A zero-length tween goes straight to the end of its last loop; with two yoyo loops that
        // end is the start value.
        loop = loops - 1;
    }
    const bool yoyo = s.loopType == LoopType::Yoyo;
    // The flip comes before the ease, so a backward pass retraces the forward curve: with InQuad,
    // a quarter into the way back shows 0.75 squared, as the way out did at 0.75.
    if (yoyo && (loop & 1)) frac = 1.0 - frac;
    s.completedLoops = loop;
    const float eased = Evaluate(s.ease, static_cast<float>(frac));
    if (!s.isSequence) {
        if (s.apply && !s.TargetGone()) Guard(s.target, "tween update", [&] { s.apply(eased); });
        return;
    }
    if (loop != s.lastLoop) {
        // Play out the end of the loop that was left, then begin the new one.
        const bool wasBackwards = yoyo && (s.lastLoop & 1);
        // With a 2 s timeline, a frame going from 1.9 to 2.1 first moves the playhead to 2, so
        // that callbacks and completions in the last 0.1 s are not lost, and then to 0.1 in the
        // new loop.
        RenderTimeline(s, wasBackwards ? 0.0 : d);
        s.lastLoop = loop;
        // Item starts are never negative, so -1 lets a callback placed at 0 fire again in each new
        // forward loop.
        if (!(yoyo && (loop & 1))) s.timelineLast = -1.0;
    }
    RenderTimeline(s, static_cast<double>(eased) * d);
}

void Finish(TweenState& s) {
    s.completed = true;
    s.completedLoops = s.loops;
    Guard(s.target, "tween OnComplete", s.onComplete);
}

// Advances one top-level tween by a frame. A tween whose target is gone is killed without
// OnComplete, and time spent paused does not count towards the delay.
void Step(TweenState& s, float dt) {
    if (s.Done() || s.paused || s.nested) return;
    if (s.TargetGone()) {
        s.killed = true;
        return;
    }
    s.elapsed += dt;
    if (s.elapsed < s.delay) return;
    const double t = s.elapsed - s.delay;
    s.played = t;
    if (s.loops >= 0) {
        const double total = static_cast<double>(s.duration) * s.loops;
        // Rendering at the exact total, not at the overshooting frame time, makes the last value
        // independent of the frame rate. A negative loop count skips this block and runs on until
        // it is killed.
        if (t >= total - kEndTolerance) {
            s.played = total;
            Render(s, total, false);
            Finish(s);
            return;
        }
    }
    Render(s, t, false);
}

TweenSystem& System() { return Engine::Require().Get<TweenSystem>(); }

// Registers the state at once, so a tween runs even if the caller drops the handle. A negative
// duration becomes 0.
std::shared_ptr<TweenState> NewState(const Object* target, float duration) {
    auto s = std::make_shared<TweenState>();
    s->duration = std::max(0.0f, duration);
    s->SetTarget(target);
    System().Add(s);
    return s;
}

// Both closures share `from`: capture fills it on the first render and apply reads it on every
// update. Render skips both once TargetGone() is true, which matters because the transform makers
// capture a raw pointer.
template <class V, class Mix>
Tween ValueTween(const Object* target, std::function<V()> get, std::function<void(V)> set, V to, float duration,
                 Mix mix) {
    auto s = NewState(target, duration);
    auto from = std::make_shared<V>();
    s->capture = [get = std::move(get), from] { *from = get(); };
    s->apply = [set = std::move(set), from, to, mix](float e) { set(mix(*from, to, e)); };
    return Tween(s);
}

float MixFloat(float a, float b, float e) { return a + (b - a) * e; }
Vector3 MixVector(const Vector3& a, const Vector3& b, float e) { return a + (b - a) * e; }
Color MixColour(const Color& a, const Color& b, float e) {
    return {MixFloat(a.r, b.r, e), MixFloat(a.g, b.g, e), MixFloat(a.b, b.b, e), MixFloat(a.a, b.a, e)};
}

float Snap(float v, bool snapping) { return snapping ? std::round(v) : v; }
Vector3 Snap(Vector3 v, bool snapping) {
    return snapping ? Vector3{std::round(v.x), std::round(v.y), std::round(v.z)} : v;
}

// Snapping rounds only the value written, never the stored start, so rounding does not build up:
// from 0 to 3 at progress 0.4 the mix is 1.2 and 1 is written.
Tween PositionTween(Transform& t, bool world, const Vector3& to, float duration, bool snapping) {
    Transform* tr = &t;
    return ValueTween<Vector3>(
        tr, [tr, world] { return world ? tr->Position() : tr->LocalPosition(); },
        [tr, world, snapping](Vector3 v) {
            v = Snap(v, snapping);
            world ? tr->SetPosition(v) : tr->SetLocalPosition(v);
        },
        to, duration, MixVector);
}

// One axis only: the other two are read afresh on every update, so other movers still act on them.
Tween AxisTween(Transform& t, bool world, int axis, float to, float duration, bool snapping) {
    Transform* tr = &t;
    return ValueTween<float>(
        tr, [tr, world, axis] { return (world ? tr->Position() : tr->LocalPosition())[axis]; },
        [tr, world, axis, snapping](float v) {
            Vector3 p = world ? tr->Position() : tr->LocalPosition();
            p[axis] = Snap(v, snapping);
            world ? tr->SetPosition(p) : tr->SetLocalPosition(p);
        },
        to, duration, MixFloat);
}

// The angles become a quaternion before mixing, so whole turns are lost: a target of 360 degrees
// does not spin the object.
Tween RotationTween(Transform& t, bool world, const Vector3& euler, float duration) {
    Transform* tr = &t;
    return ValueTween<Quaternion>(
        tr, [tr, world] { return world ? tr->Rotation() : tr->LocalRotation(); },
        [tr, world](Quaternion q) { world ? tr->SetRotation(q) : tr->SetLocalRotation(q); }, Euler(euler),
        duration, [](const Quaternion& a, const Quaternion& b, float e) {
            // Returns the target itself at the end, free of rounding from the interpolation.
            if (e >= 1.0f) return b;
            return glm::normalize(Slerp(a, b, e));
        });
}

Tween JumpTween(Transform& t, bool world, const Vector3& to, float height, int jumps, float duration,
                bool snapping) {
    Transform* tr = &t;
    const int hops = std::max(1, jumps);
    return ValueTween<Vector3>(
        tr, [tr, world] { return world ? tr->Position() : tr->LocalPosition(); },
        [tr, world, snapping](Vector3 v) {
            v = Snap(v, snapping);
            world ? tr->SetPosition(v) : tr->SetLocalPosition(v);
        },
        to, duration, [height, hops](const Vector3& a, const Vector3& b, float e) {
            Vector3 p = MixVector(a, b, e);
            // Each hop is a parabola over its share of the run, peaking at `height` halfway.
            const float phase = e * static_cast<float>(hops);
            // With height 2 and 2 hops, progress 0.25 gives phase 0.5 and a lift of 2 * 4 * 0.5 *
            // 0.5 = 2; progress 0.5 gives phase 1, so f is 0 and the object touches the line
            // between hops.
            const float f = phase - std::floor(phase);
            if (e < 1.0f) p.y += height * 4.0f * f * (1.0f - f);
            return p;
        });
}

}  // namespace

// ---- Tween ----

bool Tween::IsActive() const { return _s && !_s->Done(); }
bool Tween::IsComplete() const { return _s && _s->completed; }
bool Tween::IsPlaying() const { return IsActive() && !_s->paused && _s->elapsed >= _s->delay; }
float Tween::Duration() const { return _s ? _s->duration : 0.0f; }
float Tween::Elapsed() const { return _s ? static_cast<float>(_s->played) : 0.0f; }
int Tween::CompletedLoops() const { return _s ? _s->completedLoops : 0; }
const Object* Tween::Target() const { return _s ? _s->target : nullptr; }

Tween& Tween::SetEase(Ease ease) {
    if (_s) _s->ease = ease;
    return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
    if (_s) {
        // Any negative count is stored as -1, and 0 becomes a single play.
        _s->loops = loops < 0 ? -1 : std::max(1, loops);
        _s->loopType = type;
    }
    return *this;
}
Tween& Tween::SetDelay(float seconds) {
    if (_s) _s->delay = std::max(0.0f, seconds);
    return *this;
}
Tween& Tween::SetTarget(const Object* target) {
    if (_s) _s->SetTarget(target);
    return *this;
}
Tween& Tween::OnComplete(std::function<void()> callback) {
    if (_s) _s->onComplete = std::move(callback);
    return *this;
}
Tween& Tween::Pause() {
    if (_s) _s->paused = true;
    return *this;
}
Tween& Tween::Play() {
    if (_s) _s->paused = false;
    return *this;
}
// Does nothing on a tween that is already done. Without `complete`, or when the target is gone,
// only the flag is set: the value stays as last rendered and OnComplete is not called.
void Tween::Kill(bool complete) {
    if (!_s || _s->Done()) return;
    if (complete && !_s->TargetGone()) {
        const double end = static_cast<double>(_s->duration) * (_s->loops < 0 ? 1 : _s->loops);
        _s->played = end;
        Render(*_s, end, _s->nested);
        Finish(*_s);
        return;
    }
    _s->killed = true;
}

// ---- Sequence ----

namespace {
// A null tween or the sequence itself is refused silently, the other cases with a warning. A
// started child is refused because its start value has already been read.
bool Insertable(TweenState& seq, const Tween& tween) {
    TweenState* child = tween.State();
    if (!child || child == &seq) return false;
    if (seq.started) {
        Log::Warning("a sequence that has started cannot take more tweens");
        return false;
    }
    if (child->nested || child->started || child->Done()) {
        Log::Warning("a tween that has started or already belongs to a sequence cannot be nested");
        return false;
    }
    return true;
}

// Marking the child nested stops the system from stepping it and gets it pruned from the system's
// list; the sequence's item then keeps it alive.
void Place(TweenState& seq, float at, const Tween& tween) {
    auto child = tween.Share();
    child->nested = true;
    at = std::max(0.0f, at);
    seq.items.push_back({at, child, {}});
    // The child's length is read once, here, so set its loops and delay before nesting it. A child
    // of length 2 placed at 0.5 stretches a 1 s sequence to 2.5 s.
    seq.duration = std::max(seq.duration, static_cast<float>(at + child->NestedLength()));
    if (!seq.target && child->target) seq.SetTarget(child->target);
}
}  // namespace

Sequence& Sequence::Append(const Tween& tween) {
    if (!_s || !Insertable(*_s, tween)) return *this;
    // Must be stored before Place lengthens the sequence. After appending 1 s and then 2 s tweens
    // this is 1 and the duration 3, so a joined tween starts at 1.
    _s->lastAppendStart = _s->duration;
    Place(*_s, _s->duration, tween);
    return *this;
}

Sequence& Sequence::Join(const Tween& tween) {
    if (!_s || !Insertable(*_s, tween)) return *this;
    Place(*_s, _s->lastAppendStart, tween);
    return *this;
}

Sequence& Sequence::Insert(float at, const Tween& tween) {
    if (!_s || !Insertable(*_s, tween)) return *this;
    Place(*_s, at, tween);
    return *this;
}

// Leaves lastAppendStart alone, so a Join after an interval still lines up with the last appended
// tween, not with the gap's end.
Sequence& Sequence::AppendInterval(float seconds) {
    if (_s && !_s->started) _s->duration += std::max(0.0f, seconds);
    return *this;
}

Sequence& Sequence::AppendCallback(std::function<void()> callback) {
    if (_s && !_s->started) _s->items.push_back({_s->duration, nullptr, std::move(callback)});
    return *this;
}

Sequence& Sequence::InsertCallback(float at, std::function<void()> callback) {
    if (_s && !_s->started) {
        at = std::max(0.0f, at);
        _s->items.push_back({at, nullptr, std::move(callback)});
        // Stretches the timeline if needed, since the playhead never goes past the duration and
        // would not reach a later callback.
        _s->duration = std::max(_s->duration, at);
    }
    return *this;
}

// ---- System ----

void TweenSystem::Add(std::shared_ptr<TweenState> s) { _tweens.push_back(std::move(s)); }

void TweenSystem::AfterRoutines(float dt) {
    // Tweens made by callbacks during this pass start next frame.
    const std::size_t n = _tweens.size();
    // Callbacks may add tweens and so reallocate the list, hence the index and the copied pointer.
    // Kills made meanwhile only set flags, so no entry shifts until the erase below.
    for (std::size_t i = 0; i < n; ++i) {
        std::shared_ptr<TweenState> s = _tweens[i];
        Step(*s, dt);
    }
    std::erase_if(_tweens, [](const std::shared_ptr<TweenState>& s) { return s->Done() || s->nested; });
}

// Nested tweens are passed over even when their own target matches; they end with their sequence,
// which is matched by its own target.
int TweenSystem::Kill(const Object* target, bool complete) {
    int count = 0;
    const std::size_t n = _tweens.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::shared_ptr<TweenState> s = _tweens[i];
        if (s->target != target || s->Done() || s->nested) continue;
        Tween(s).Kill(complete);
        ++count;
    }
    return count;
}

int TweenSystem::KillAll(bool complete) {
    int count = 0;
    const std::size_t n = _tweens.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::shared_ptr<TweenState> s = _tweens[i];
        if (s->Done() || s->nested) continue;
        Tween(s).Kill(complete);
        ++count;
    }
    return count;
}

int TweenSystem::ActiveCount() const {
    return static_cast<int>(std::count_if(_tweens.begin(), _tweens.end(),
                                          [](const auto& s) { return !s->Done() && !s->nested; }));
}

// ---- Makers ----

Tween Tweens::Move(Transform& t, const Vector3& to, float d, bool snap) { return PositionTween(t, true, to, d, snap); }
Tween Tweens::MoveX(Transform& t, float to, float d, bool snap) { return AxisTween(t, true, 0, to, d, snap); }
Tween Tweens::MoveY(Transform& t, float to, float d, bool snap) { return AxisTween(t, true, 1, to, d, snap); }
Tween Tweens::MoveZ(Transform& t, float to, float d, bool snap) { return AxisTween(t, true, 2, to, d, snap); }
Tween Tweens::LocalMove(Transform& t, const Vector3& to, float d, bool snap) {
    return PositionTween(t, false, to, d, snap);
}
Tween Tweens::LocalMoveX(Transform& t, float to, float d, bool snap) { return AxisTween(t, false, 0, to, d, snap); }
Tween Tweens::LocalMoveY(Transform& t, float to, float d, bool snap) { return AxisTween(t, false, 1, to, d, snap); }
Tween Tweens::LocalMoveZ(Transform& t, float to, float d, bool snap) { return AxisTween(t, false, 2, to, d, snap); }
Tween Tweens::Rotate(Transform& t, const Vector3& e, float d) { return RotationTween(t, true, e, d); }
Tween Tweens::LocalRotate(Transform& t, const Vector3& e, float d) { return RotationTween(t, false, e, d); }

Tween Tweens::Scale(Transform& t, const Vector3& to, float d) {
    Transform* tr = &t;
    return ValueTween<Vector3>(
        tr, [tr] { return tr->LocalScale(); }, [tr](Vector3 v) { tr->SetLocalScale(v); }, to, d, MixVector);
}
Tween Tweens::Scale(Transform& t, float to, float d) { return Scale(t, Vector3{to, to, to}, d); }

Tween Tweens::Jump(Transform& t, const Vector3& to, float h, int jumps, float d, bool snap) {
    return JumpTween(t, true, to, h, jumps, d, snap);
}
Tween Tweens::LocalJump(Transform& t, const Vector3& to, float h, int jumps, float d, bool snap) {
    return JumpTween(t, false, to, h, jumps, d, snap);
}

Tween Tweens::Float(const Object* target, std::function<float()> get, std::function<void(float)> set, float to,
                    float d) {
    return ValueTween<float>(target, std::move(get), std::move(set), to, d, MixFloat);
}
Tween Tweens::Vector(const Object* target, std::function<Vector3()> get, std::function<void(Vector3)> set,
                     const Vector3& to, float d) {
    return ValueTween<Vector3>(target, std::move(get), std::move(set), to, d, MixVector);
}
Tween Tweens::Colour(const Object* target, std::function<Color()> get, std::function<void(Color)> set,
                     const Color& to, float d) {
    return ValueTween<Color>(target, std::move(get), std::move(set), to, d, MixColour);
}

// Starts with length 0 and grows as items are placed. It is registered straight away, so it should
// be filled before its first step, after which additions are refused.
Sequence Tweens::NewSequence() {
    auto s = NewState(nullptr, 0.0f);
    s->isSequence = true;
    s->ease = Ease::Linear;
    return Sequence(s);
}

int Tweens::Kill(const Object& target, bool complete) { return System().Kill(&target, complete); }
int Tweens::KillAll(bool complete) { return System().KillAll(complete); }
int Tweens::ActiveCount() { return System().ActiveCount(); }

}  // namespace tf::engine
