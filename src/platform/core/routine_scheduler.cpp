#include "platform/core/routine_scheduler.h"

#include <algorithm>

#include "platform/core/engine.h"

namespace tf::engine {

namespace {
// Waits that end within this much of a frame's time count as over, so that a wait which is a whole
// number of frames resumes on that frame despite float rounding of its duration.
constexpr double kDueEpsilon = 1e-5;

bool Later(const auto& a, const auto& b) { return a.wake != b.wake ? a.wake > b.wake : a.seq > b.seq; }
}  // namespace

namespace detail {
void SuspendFor(Routine::Handle h, double seconds) { h.promise().scheduler->WaitFor(h, seconds); }
void SuspendNextFrame(Routine::Handle h) { h.promise().scheduler->WaitNextFrame(h); }
void SuspendUntil(Routine::Handle h, std::function<bool()> predicate) {
    h.promise().scheduler->WaitPredicate(h, std::move(predicate));
}
}  // namespace detail

RoutineScheduler::~RoutineScheduler() {
    for (auto& s : _slots)
        if (s.h) s.h.destroy();
}

RoutineHandle RoutineScheduler::Start(Component* owner, Routine routine) {
    Routine::Handle h = routine.Release();
    if (!h) return {};
    std::uint32_t slot;
    if (!_free.empty()) {
        slot = _free.back();
        _free.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(_slots.size());
        _slots.emplace_back();
        _owners.emplace_back();
    }
    Slot& s = _slots[slot];
    s.h = h;
    _owners[slot] = owner;
    auto& p = h.promise();
    p.scheduler = this;
    p.slot = slot;
    const RoutineHandle handle{slot, s.generation};
    if (owner) owner->_routines.push_back(handle);
    Resume(h);
    return handle;
}

bool RoutineScheduler::IsRunning(RoutineHandle h) const {
    return h && h.slot < _slots.size() && _slots[h.slot].generation == h.generation && _slots[h.slot].h;
}

void RoutineScheduler::Stop(RoutineHandle handle) {
    if (!IsRunning(handle)) return;
    auto& p = _slots[handle.slot].h.promise();
    if (p.running)
        p.stopRequested = true;  // ends when it next suspends
    else
        Finish(handle.slot);
}

void RoutineScheduler::StopAll(Component& owner) {
    if (owner._routines.empty()) return;
    const auto handles = owner._routines;
    for (const auto& h : handles) Stop(h);
}

void RoutineScheduler::Ended(Routine::Handle h) {
    auto& p = h.promise();
    if (auto err = p.error) {
        try {
            std::rethrow_exception(err);
        } catch (...) {
            if (Engine* e = Engine::Current()) e->ReportException(_owners[p.slot], "routine");
        }
    }
    Finish(p.slot);
}

void RoutineScheduler::Finish(std::uint32_t slot) {
    Slot& s = _slots[slot];
    Routine::Handle h = s.h;
    auto& p = h.promise();
    Component* owner = _owners[slot];
    const RoutineHandle me{slot, s.generation};
    if (p.wait == Wait::Frame) {
        // Its entry is at that index of one of the lists (or gone, the list sorted out this frame). An
        // entry of the same routine in the other list is one already dealt with: clearing it is harmless.
        for (auto& list : _frameWaits)
            if (p.frameIndex < list.size() && list[p.frameIndex] == h) list[p.frameIndex] = {};
    }
    if (p.wait == Wait::Predicate) _predicateFns[slot] = nullptr;
    s.h = {};
    _owners[slot] = nullptr;
    if (++s.generation == 0) s.generation = 1;
    _free.push_back(slot);
    if (owner) {
        auto& list = owner->_routines;
        list.erase(std::remove(list.begin(), list.end(), me), list.end());
    }
    h.destroy();
}

Routine::promise_type* RoutineScheduler::Waiting(const Due& d, Wait kind) {
    const Slot& s = _slots[d.slot];
    if (!s.h || s.generation != d.generation) return nullptr;
    auto& p = s.h.promise();
    return p.wait == kind ? &p : nullptr;
}

void RoutineScheduler::BeginWait(Routine::promise_type& p, Wait kind) {
    p.seq = ++_seq;
    p.wait = kind;
    p.waitFrame = _frame;
}

void RoutineScheduler::WaitFor(Routine::Handle h, double seconds) {
    if (seconds <= 0.0) return WaitNextFrame(h);
    auto& p = h.promise();
    BeginWait(p, Wait::Timed);
    const double now = Engine::Current() ? Engine::Current()->Now() : _now;
    _timed.push_back({now + seconds, p.seq, p.slot, _slots[p.slot].generation});
    std::push_heap(_timed.begin(), _timed.end(), [](const Timed& a, const Timed& b) { return Later(a, b); });
}

void RoutineScheduler::WaitPredicate(Routine::Handle h, std::function<bool()> predicate) {
    auto& p = h.promise();
    BeginWait(p, Wait::Predicate);
    if (_predicateFns.size() < _slots.size()) _predicateFns.resize(_slots.size());
    _predicateFns[p.slot] = std::move(predicate);
    _predicates.push_back({p.slot, _slots[p.slot].generation});
}

void RoutineScheduler::Requeue(Routine::Handle h) {
    h.promise().frameIndex = static_cast<std::uint32_t>(_target->size());
    _target->push_back(h);
}

void RoutineScheduler::RunDue(double now) {
    _now = now;
    const std::int64_t frame = _frame;
    auto later = [](const Timed& a, const Timed& b) { return Later(a, b); };
    _due.clear();
    while (!_timed.empty() && _timed.front().wake <= now + kDueEpsilon) {
        std::pop_heap(_timed.begin(), _timed.end(), later);
        const Timed t = _timed.back();
        _timed.pop_back();
        const Due d{t.slot, t.generation};
        const auto* p = Waiting(d, Wait::Timed);
        if (!p || p->seq != t.seq) continue;  // the wait this entry was made for is over
        // A wait ends in a later frame than the one it began in, even when its time is already over
        // (a routine that waits in an Update must not resume in that frame's routine phase).
        if (p->waitFrame < frame)
            _due.push_back(d);
        else
            _deferred.push_back(t);
    }
    for (const Timed& t : _deferred) {
        _timed.push_back(t);
        std::push_heap(_timed.begin(), _timed.end(), later);
    }
    _deferred.clear();
    const bool anyTimed = !_due.empty();

    // The frame waits so far; those begun from here on go to the other list and wait for the next phase.
    auto& waits = *_target;
    _target = _target == &_frameWaits[0] ? &_frameWaits[1] : &_frameWaits[0];
    _target->clear();
    // Waits begun in this frame form the tail (the list is in order of wait); they go on first.
    const std::size_t split = std::min(_frameStart, waits.size());
    _frameStart = 0;
    for (std::size_t i = split; i < waits.size(); ++i)
        if (waits[i]) Requeue(waits[i]);

    if (!anyTimed && _predicates.empty()) {
        // The common case, only frame waits: they resume straight from the list, in order. A routine
        // stopped meanwhile has had its entry cleared.
        for (std::size_t i = 0; i < split; ++i)
            if (Routine::Handle h = waits[i]) Resume(h);
        waits.clear();
        return;
    }
    for (std::size_t i = 0; i < split; ++i)
        if (Routine::Handle h = waits[i]) _due.push_back({h.promise().slot, _slots[h.promise().slot].generation});
    waits.clear();
    if (!_predicates.empty()) {
        std::swap(_scratch, _predicates);
        _predicates.clear();
        for (const Due& d : _scratch) {
            const auto* p = Waiting(d, Wait::Predicate);
            if (!p) continue;
            if (p->waitFrame >= frame) {
                _predicates.push_back(d);
                continue;
            }
            bool ready = false;
            try {
                ready = _predicateFns[d.slot]();
            } catch (...) {
                if (Engine* e = Engine::Current()) e->ReportException(_owners[d.slot], "routine condition");
                Finish(d.slot);
                continue;
            }
            if (ready)
                _due.push_back(d);
            else
                _predicates.push_back(d);
        }
        _scratch.clear();
    }
    // A condition may have stopped routines already listed: those sort anywhere and are skipped.
    auto seqOf = [this](const Due& d) {
        const Slot& s = _slots[d.slot];
        return s.h && s.generation == d.generation ? s.h.promise().seq : 0;
    };
    std::sort(_due.begin(), _due.end(), [&](const Due& a, const Due& b) { return seqOf(a) < seqOf(b); });
    for (std::size_t i = 0; i < _due.size(); ++i) {
        const Due d = _due[i];
        Slot& s = _slots[d.slot];
        if (!s.h || s.generation != d.generation) continue;
        auto& p = s.h.promise();
        if (p.wait == Wait::None) continue;
        if (p.wait == Wait::Predicate) _predicateFns[d.slot] = nullptr;
        Resume(s.h);
    }
    _due.clear();
}

}  // namespace tf::engine
