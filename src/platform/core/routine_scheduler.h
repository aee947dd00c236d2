#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/core/routine.h"

namespace tf::engine {

class Component;

// Runs routines: a slot per routine (what handles name), a heap of timed waits, two lists of next-frame
// waits (this frame's and the next one's) and a list of predicate waits. The state of the current wait
// lives in the routine's promise.
class RoutineScheduler {
public:
    RoutineScheduler() = default;
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;
    ~RoutineScheduler();

    RoutineHandle Start(Component* owner, Routine routine);
    void Stop(RoutineHandle handle);
    void StopAll(Component& owner);
    // The routine phase: resumes every routine whose wait is over, in the order they began waiting.
    void RunDue(double now);
    std::size_t ActiveCount() const { return _slots.size() - _free.size(); }
    bool IsRunning(RoutineHandle h) const;

    // The frame that waits begun from now on belong to (the engine sets it as each frame starts). The
    // frame waits listed so far began earlier; those listed from here on wait for the next phase.
    void SetFrame(std::int64_t frame) {
        _frame = frame;
        _frameStart = _target->size();
    }

    void WaitFor(Routine::Handle h, double seconds);
    void WaitNextFrame(Routine::Handle h) {
        auto& p = h.promise();
        p.seq = ++_seq;
        p.wait = Routine::Wait::Frame;
        p.frameIndex = static_cast<std::uint32_t>(_target->size());
        _target->push_back(h);
    }
    void WaitPredicate(Routine::Handle h, std::function<bool()> predicate);

private:
    using Wait = Routine::Wait;
    struct Slot {
        Routine::Handle h;
        std::uint32_t generation = 1;
    };
    // A routine has one wait at a time, so slot and generation name a wait.
    struct Due {
        std::uint32_t slot;
        std::uint32_t generation;
    };
    struct Timed {
        double wake;
        std::uint64_t seq;
        std::uint32_t slot;
        std::uint32_t generation;
    };
    void Resume(Routine::Handle h) {
        auto& p = h.promise();
        p.running = true;
        p.wait = Wait::None;
        h.resume();
        p.running = false;
        if (h.done() || p.stopRequested) [[unlikely]]
            Ended(h);
    }
    // After a routine's last step, or a stop requested while it ran.
    void Ended(Routine::Handle h);
    void Finish(std::uint32_t slot);
    Routine::promise_type* Waiting(const Due& d, Wait kind);
    void BeginWait(Routine::promise_type& p, Wait kind);
    // Moves a frame wait into the list that the next routine phase reads.
    void Requeue(Routine::Handle h);

    std::vector<Slot> _slots;
    std::vector<std::uint32_t> _free;
    std::vector<Timed> _timed;  // min-heap on (wake, seq)
    // Frame waits: new ones go to *_target, one of the two lists; a stopped routine's entry is nulled
    // in place.
    std::vector<Routine::Handle> _frameWaits[2];
    std::vector<Routine::Handle>* _target = &_frameWaits[0];
    std::size_t _frameStart = 0;  // entries of *_target before this began in an earlier frame
    std::vector<Due> _predicates;
    std::vector<Due> _due;
    std::vector<Due> _scratch;     // the previous frame's predicate waits while they are sorted out
    std::vector<Timed> _deferred;  // timed waits that are over but began this frame
    std::vector<Component*> _owners;                   // by slot
    std::vector<std::function<bool()>> _predicateFns;  // by slot
    std::uint64_t _seq = 0;
    std::int64_t _frame = 0;
    double _now = 0.0;
};

}  // namespace tf::engine
