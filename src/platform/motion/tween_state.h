#pragma once
// The shared state behind a Tween handle; only the tween code and its tests look inside.
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/object.h"
#include "platform/motion/ease.h"
#include "platform/motion/tween.h"

namespace tf::engine::detail {

struct TweenState {
    TweenState() = default;
    TweenState(const TweenState&) = delete;
    TweenState& operator=(const TweenState&) = delete;
    ~TweenState() { Release(targetLife); }

    // A single tween reads its start value once, when it starts, and applies eased progress 0..1.
    std::function<void()> capture;
    std::function<void(float)> apply;

    // A sequence: tweens and callbacks placed on its timeline.
    struct Item {
        float start = 0.0f;
        std::shared_ptr<TweenState> tween;
        std::function<void()> callback;
    };
    bool isSequence = false;
    std::vector<Item> items;
    float lastAppendStart = 0.0f;
    double timelineLast = -1.0;  // where the timeline was last rendered; callbacks fire when passed
    int lastLoop = 0;

    float duration = 0.0f;  // one loop
    Ease ease = kDefaultEase;
    int loops = 1;          // -1: forever
    LoopType loopType = LoopType::Restart;
    float delay = 0.0f;

    double elapsed = 0.0;   // since creation, the delay included (top-level tweens)
    double played = 0.0;    // since the delay ended
    int completedLoops = 0;
    double lastLocal = -1.0;  // where a nested tween was last shown on its parent's timeline
    bool started = false, completed = false, killed = false, paused = false, nested = false, atEnd = false;

    const Object* target = nullptr;
    Life* targetLife = nullptr;  // retained
    std::function<void()> onComplete;

    void SetTarget(const Object* t) {
        Release(targetLife);
        target = t;
        targetLife = t ? t->LifeBlock() : nullptr;
        Retain(targetLife);
    }
    bool TargetGone() const { return targetLife && !targetLife->alive; }
    bool Done() const { return completed || killed; }
    int LoopsWhenNested() const { return loops < 0 ? 1 : loops; }
    // Seconds from start to end when placed in a sequence: its delay and every loop.
    double NestedLength() const { return delay + static_cast<double>(duration) * LoopsWhenNested(); }
};

}  // namespace tf::engine::detail
