#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/core.h"
#include "platform/motion/ease.h"

namespace tf::engine {

enum class LoopType {
    Restart,  // each loop plays from the start again
    Yoyo,     // every second loop plays backwards
};

class Graphic;
class Image;
class RectTransform;

namespace detail {
struct TweenState;
}

// A handle to a running tween. Copies share the tween; a handle outlives the tween safely (it then
// reports inactive and ignores changes). Setters return the handle, so a tween reads as one chain:
//   Tweens::MoveY(t, -5.0f, 1.0f).SetEase(Ease::Linear).OnComplete([] { ... });
class Tween {
public:
    Tween() = default;
    explicit Tween(std::shared_ptr<detail::TweenState> s) : _s(std::move(s)) {}

    explicit operator bool() const { return _s != nullptr; }
    // Neither complete nor killed (it may still be waiting for its delay or paused).
    bool IsActive() const;
    bool IsComplete() const;
    bool IsPlaying() const;
    // Seconds of one loop, without the delay.
    float Duration() const;
    // Seconds played since the delay ended, over all loops.
    float Elapsed() const;
    int CompletedLoops() const;
    const Object* Target() const;

    Tween& SetEase(Ease ease);
    // `loops` plays in all; -1 repeats forever. Nested in a sequence, -1 counts as 1.
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    // Seconds before the tween starts; its start value is read when the delay ends.
    Tween& SetDelay(float seconds);
    // The object whose destruction (or Tweens::Kill) ends the tween.
    Tween& SetTarget(const Object* target);
    Tween& OnComplete(std::function<void()> callback);
    Tween& Pause();
    Tween& Play();
    // Ends the tween now; with `complete` it first jumps to its end value and calls OnComplete.
    void Kill(bool complete = false);
    void Complete() { Kill(true); }

    detail::TweenState* State() const { return _s.get(); }
    std::shared_ptr<detail::TweenState> Share() const { return _s; }

protected:
    std::shared_ptr<detail::TweenState> _s;
};

// Tweens laid out on one timeline. Appended tweens run one after another; joined ones start with the
// last appended one. A sequence's ease shapes its whole timeline (linear unless set). Its target is the
// first nested tween's target unless one is set.
class Sequence : public Tween {
public:
    Sequence() = default;
    explicit Sequence(std::shared_ptr<detail::TweenState> s) : Tween(std::move(s)) {}

    Sequence& Append(const Tween& tween);
    Sequence& Join(const Tween& tween);
    Sequence& Insert(float at, const Tween& tween);
    Sequence& AppendInterval(float seconds);
    Sequence& AppendCallback(std::function<void()> callback);
    Sequence& InsertCallback(float at, std::function<void()> callback);

    Sequence& SetEase(Ease ease) { Tween::SetEase(ease); return *this; }
    Sequence& SetLoops(int loops, LoopType type = LoopType::Restart) { Tween::SetLoops(loops, type); return *this; }
    Sequence& SetDelay(float seconds) { Tween::SetDelay(seconds); return *this; }
    Sequence& SetTarget(const Object* target) { Tween::SetTarget(target); return *this; }
    Sequence& OnComplete(std::function<void()> callback) { Tween::OnComplete(std::move(callback)); return *this; }
};

// Advances every tween of the engine once per frame, in the tween phase (after routines and delayed
// calls, before LateUpdate), by the frame's scaled time; time scale 0 pauses them.
class TweenSystem final : public EngineSystem {
public:
    static constexpr int kOrder = 100;

    void AfterRoutines(float dt) override;
    void Add(std::shared_ptr<detail::TweenState> s);
    // Kills the tweens whose target is `target`; returns how many.
    int Kill(const Object* target, bool complete);
    int KillAll(bool complete);
    // Tweens that are still running or waiting, nested ones not counted.
    int ActiveCount() const;

private:
    std::vector<std::shared_ptr<detail::TweenState>> _tweens;  // creation order
};

// Makers of the tweens the game uses. Each starts at once (its start value is read on its first
// update) and is advanced by the engine until it completes.
struct Tweens {
    static Tween Move(Transform& t, const Vector3& to, float duration, bool snapping = false);
    static Tween MoveX(Transform& t, float to, float duration, bool snapping = false);
    static Tween MoveY(Transform& t, float to, float duration, bool snapping = false);
    static Tween MoveZ(Transform& t, float to, float duration, bool snapping = false);
    static Tween LocalMove(Transform& t, const Vector3& to, float duration, bool snapping = false);
    static Tween LocalMoveX(Transform& t, float to, float duration, bool snapping = false);
    static Tween LocalMoveY(Transform& t, float to, float duration, bool snapping = false);
    static Tween LocalMoveZ(Transform& t, float to, float duration, bool snapping = false);
    // To world / local Euler angles in degrees, along the shortest way.
    static Tween Rotate(Transform& t, const Vector3& eulerDegrees, float duration);
    static Tween LocalRotate(Transform& t, const Vector3& eulerDegrees, float duration);
    static Tween Scale(Transform& t, const Vector3& to, float duration);
    static Tween Scale(Transform& t, float to, float duration);
    // Moves the world (or local) position to `to` in `jumps` hops of `height` above the straight line.
    // The ease shapes the whole run, the hops included.
    static Tween Jump(Transform& t, const Vector3& to, float height, int jumps, float duration,
                      bool snapping = false);
    static Tween LocalJump(Transform& t, const Vector3& to, float height, int jumps, float duration,
                           bool snapping = false);
    // Any value reached through a getter and a setter; `target` (may be null) scopes its life.
    static Tween Float(const Object* target, std::function<float()> get, std::function<void(float)> set,
                       float to, float duration);
    static Tween Vector(const Object* target, std::function<Vector3()> get, std::function<void(Vector3)> set,
                        const Vector3& to, float duration);
    static Tween Colour(const Object* target, std::function<Color()> get, std::function<void(Color)> set,
                        const Color& to, float duration);
    // Interface widgets: the alpha of an image's or a label's colour, its whole colour, a fill amount,
    // a widget's scale.
    static Tween Fade(Graphic& g, float alpha, float duration);
    static Tween Colour(Graphic& g, const Color& to, float duration);
    static Tween FillAmount(Image& image, float to, float duration);
    static Tween Scale(RectTransform& r, const Vector3& to, float duration);
    static Sequence NewSequence();

    static int Kill(const Object& target, bool complete = false);
    static int KillAll(bool complete = false);
    static int ActiveCount();
};

}  // namespace tf::engine
