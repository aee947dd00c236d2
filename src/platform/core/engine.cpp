/*
 * Advances one game world frame by frame and takes its objects from waking to reclaimed memory.
 * Frame sets the clocks, then runs starts, fixed steps, updates, routines and delayed calls, the
 * systems' own phase and late updates; EndOfFrame serves a requested load or quit. Hooks may
 * create or destroy things while a list is being walked, so destruction marks and parks an object
 * first, and its memory goes only after EndOfFrame or TearDown has dropped the raw pointers to it.
 * Hooks find their engine through a thread-local pointer, which Boot, Frame, LoadSceneNow, Quit
 * and the destructor set by opening a Scope.
 */
#include "platform/core/engine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include <spdlog/sinks/base_sink.h>

namespace tf::engine {

namespace {
// Written only by Engine::Scope, so it is null on a thread with no scope open.
thread_local Engine* tCurrent = nullptr;

// Waits that end within this much of a frame's time count as over, so that a wait which is a whole
// number of frames resumes on that frame despite float rounding of its duration.
constexpr double kDueEpsilon = 1e-5;
// With the default step of 0.02 s a frame simulates at most 0.16 s of physics.
constexpr int kMaxFixedStepsPerFrame = 8;

// References to what an owning list holds now: hooks run while walking it may add, remove or destroy
// entries, which would shift the list under the walk.
template <class T>
std::vector<Ref<T>> Snapshot(const std::vector<std::unique_ptr<T>>& owned) {
    std::vector<Ref<T>> refs;
    refs.reserve(owned.size());
    for (const auto& p : owned) refs.emplace_back(p.get());
    return refs;
}

// The default sink: one line per entry with the game time in front.
class GameTimeSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    // The sink keeps the address and reads it for each line, so the clock must live as long as
    // lines are logged.
    explicit GameTimeSink(const double* clock) : _clock(clock) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const char* tag = msg.level >= spdlog::level::err ? "error: "
                          : msg.level == spdlog::level::warn ? "warning: " : "";
        // The payload is a view without a guaranteed terminating zero, hence the explicit length
        // for %.*s.
        std::fprintf(stdout, "[%9.3f] %s%.*s\n", *_clock, tag, static_cast<int>(msg.payload.size()),
                     msg.payload.data());
    }
    void flush_() override { std::fflush(stdout); }

private:
    const double* _clock;
};
}  // namespace

namespace detail {
// Call this from inside a catch block: ReportException rethrows the exception in flight to read
// its text. With no engine current on the thread nothing is logged.
void ReportHandlerException(const Object* target) noexcept {
    if (Engine* e = Engine::Current()) e->ReportException(target, "event handler");
}

// Numbers count up from 0 across the whole process, not per engine. Relaxed order is enough
// because only their uniqueness matters, no other data is published with them.
std::uint32_t NewTypeNumber() {
    static std::atomic<std::uint32_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace detail

// ---------------------------------------------------------------- Engine

Engine::Engine(EngineOptions options) : _options(std::move(options)), _random(_options.seed) {
    _targetFrameRate = _options.targetFrameRate > 0 ? _options.targetFrameRate : 60;
    std::vector<spdlog::sink_ptr> sinks = _options.logSinks;
    // The default sink reads this engine's own clock; the address holds because an Engine can be
    // neither copied nor moved.
    if (sinks.empty()) sinks.push_back(std::make_shared<GameTimeSink>(&_time));
    _logger = std::make_shared<spdlog::logger>("tf", sinks.begin(), sinks.end());
    _logger->set_level(spdlog::level::trace);
    _logger->flush_on(spdlog::level::warn);
    // Both scenes exist from the start, so ActiveScene and PersistentScene have something to
    // dereference before Boot. The index -1 means not from the build list.
    _active = std::make_unique<Scene>("", -1);
    _persistent = std::make_unique<Scene>("DontDestroyOnLoad", -1);
}

// The scope is needed because hooks and destructors run from here may ask for the current engine.
// After an earlier Quit, TearDown simply runs again over scenes that were already emptied.
Engine::~Engine() {
    Scope scope(*this);
    _quitting = true;  // nothing may create single instances while the world goes
    TearDown();
    // Single instances and systems go last, newest first, as they may refer to older ones.
    _destroyingLocals = true;
    // From here on lookups go through the map alone; the number table would go on handing out
    // pointers to instances already erased.
    _localsByNumber.clear();
    for (auto it = _localOrder.rbegin(); it != _localOrder.rend(); ++it) _locals.erase(*it);
    _systems.clear();
}

Engine* Engine::Current() { return tCurrent; }
Engine& Engine::Require() {
    if (!tCurrent) throw std::logic_error("no engine is current on this thread");
    return *tCurrent;
}
// Scopes nest: opening B inside A makes B current, and closing B brings A back. They must
// therefore close in reverse order of opening.
Engine::Scope::Scope(Engine& e) : _previous(tCurrent) { tCurrent = &e; }
Engine::Scope::~Scope() { tCurrent = _previous; }

// The address is taken before the holder moves into the map; moving a shared_ptr leaves its object
// in place, so the pointer stays good.
void* Engine::AddLocalRaw(std::type_index key, LocalHolder holder, int order) {
    void* p = holder.get();
    EngineSystem* system = holder.system;
    _locals.emplace(key, std::move(holder));
    _localOrder.push_back(key);
    if (system) {
        // upper_bound lands behind entries of equal order, which gives ties their creation order:
        // with orders 0, 5, 5, 9 a new 5 goes to index 3.
        auto at = std::upper_bound(_systems.begin(), _systems.end(), order,
                                   [](int o, const std::pair<int, EngineSystem*>& s) { return o < s.first; });
        _systems.insert(at, {order, system});
    }
    return p;
}

// Only the first call does anything; a later one returns true whatever the first returned. The
// start-up hooks run even if the scene was refused, and an exception from one of them leaves Boot.
bool Engine::Boot(int firstScene) {
    Scope scope(*this);
    if (_booted) return true;
    _booted = true;
    const bool loaded = LoadSceneNow(firstScene);
    for (auto& hook : _startupHooks) hook();
    return loaded;
}

void Engine::Frame() { Frame(1.0 / _targetFrameRate); }

void Engine::RunFrames(std::int64_t frames) {
    for (std::int64_t i = 0; i < frames && !_quitting; ++i) Frame();
}

void Engine::RunSeconds(double seconds) {
    // Rounds to the nearest whole frame: 0.51 s at 60 frames per second is 30.6, plus 0.5 is 31.1,
    // cut to 31. The count is fixed here, while each frame takes its length from the rate in force
    // when it starts.
    const auto frames = static_cast<std::int64_t>(seconds * _targetFrameRate + 0.5);
    RunFrames(frames);
}

void Engine::Frame(double unscaled) {
    Scope scope(*this);
    if (_quitting) return;
    ++_frameCount;
    _routines.SetFrame(_frameCount);
    // The clocks add up in double and only the deltas are narrowed to float, so long runs do not
    // gather float error. At time scale 0 the game clock stands and no new fixed time accrues, yet
    // Update and LateUpdate still run, with a delta of 0.
    const double scaled = unscaled * _timeScale;
    _unscaledDeltaTime = static_cast<float>(unscaled);
    _unscaledTime += unscaled;
    _deltaTime = static_cast<float>(scaled);
    _time += scaled;

    {
        ProfileScope p(_profiler, FramePhase::Updates);
        RunStarts();
    }

    // Time left over from a frame is carried to the next. At 60 frames per second and a 0.02 s
    // step, the first frame holds 0.0167 and takes no step, the second holds 0.0333, takes one and
    // keeps 0.0133; six frames take five steps. The 1e-9 in the loop test lets a step through that
    // rounding left a hair short.
    _fixedAccumulator += scaled;
    int steps = 0;
    {
        ProfileScope physics(_profiler, FramePhase::Physics);
        while (_fixedAccumulator + 1e-9 >= _fixedDeltaTime) {
            // Reached only when a ninth step is due. A 0.5 s frame at the default step runs 8
            // steps for 0.16 s and discards the remaining 0.34 s; exactly 8 steps' worth discards
            // nothing.
            if (steps == kMaxFixedStepsPerFrame) {  // a long frame: drop the backlog rather than spiral
                _fixedAccumulator = 0.0;
                break;
            }
            _fixedAccumulator -= _fixedDeltaTime;
            ++steps;
            // While this is set DeltaTime() returns the fixed step, so code shared by Update and
            // FixedUpdate reads the right value in both.
            _inFixedStep = true;
            RunHook(_fixedUpdates, Component::kHasFixedUpdate, &Component::FixedUpdate, "FixedUpdate");
            // Walked by index because a hook's first Get of a system inserts into this vector,
            // which would invalidate iterators.
            for (std::size_t i = 0; i < _systems.size(); ++i) _systems[i].second->FixedStep(_fixedDeltaTime);
            _inFixedStep = false;
        }
    }

    {
        ProfileScope p(_profiler, FramePhase::Updates);
        RunHook(_updates, Component::kHasUpdate, &Component::Update, "Update");
    }
    {
        ProfileScope p(_profiler, FramePhase::Routines);
        _routines.RunDue(_time);
        RunDelayedCalls();
    }
    {
        ProfileScope p(_profiler, FramePhase::Tweens);
        for (std::size_t i = 0; i < _systems.size(); ++i) _systems[i].second->AfterRoutines(_deltaTime);
    }
    {
        ProfileScope p(_profiler, FramePhase::Updates);
        RunHook(_lateUpdates, Component::kHasLateUpdate, &Component::LateUpdate, "LateUpdate");
    }
    EndOfFrame();
}

// Gives each pending component its one Start. The count is taken first, so components registered
// by a Start wait for the next frame; entries are nulled rather than erased to keep the indexes
// valid during the walk.
void Engine::RunStarts() {
    const std::size_t n = _pendingStarts.size();
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = _pendingStarts[i];
        if (!c) continue;
        if (c->_destroyed || c->_started) {
            _pendingStarts[i] = nullptr;
            any = true;
            continue;
        }
        // Not live yet: it stays in the list and is tried again each frame until it is enabled on
        // an active object.
        if (!c->_live) continue;
        // Set before the call, so a Start that throws is not repeated and the component still gets
        // its frame hooks.
        c->_started = true;
        _pendingStarts[i] = nullptr;
        any = true;
        Guarded(*c, "Start", [c] { c->Start(); });
    }
    if (any) std::erase(_pendingStarts, nullptr);
}

// Calls one frame hook on the listed components that are live and started. Components added by a
// hook lie beyond the count taken here and are first reached on the next walk. A destroyed entry
// can still be read, since its memory is kept until the lists are compacted.
void Engine::RunHook(std::vector<Component*>& list, unsigned flag, void (Component::*hook)(), const char* name) {
    const std::size_t n = list.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = list[i];
        if (!c) continue;
        if (c->_destroyed) {
            list[i] = nullptr;
            _listsDirty = true;
            continue;
        }
        if (!c->_live || !c->_started) continue;
        try {
            (c->*hook)();
        } catch (...) {
            ReportException(c, name);
        }
        // The bit is tested only after a call, so a component gets the hook at least once. If the
        // bit is clear then, the entry is nulled and EndOfFrame squeezes it out, which spares
        // later frames the call.
        if (!(c->_hooks & flag)) {
            list[i] = nullptr;
            _listsDirty = true;
        }
    }
}

// Keeps the owner's life block retained, so RunDelayedCalls can ask whether the owner lives even
// after its memory is gone. A negative delay counts as 0.
void Engine::ScheduleCall(double seconds, Component* owner, void (Component::*method)()) {
    detail::Life* life = owner->LifeBlock();
    detail::Retain(life);
    _delayed.push_back({_time + std::max(0.0, seconds), ++_delayedSeq, life, owner, method});
    // Standard heaps keep the largest on top, so the comparison is reversed to bring up the
    // earliest. Calls due at 2.0, 1.5 and 1.5, made in that order, run second, third, first.
    // RunDelayedCalls must pop with the same comparison or the heap breaks.
    std::push_heap(_delayed.begin(), _delayed.end(), [](const DelayedCall& a, const DelayedCall& b) {
        return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    });
}

void Engine::RunDelayedCalls() {
    auto later = [](const DelayedCall& a, const DelayedCall& b) {
        return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    };
    if (_delayed.empty() || _delayed.front().due > _time + kDueEpsilon) return;
    // Calls made now for now wait for the next frame: the due ones are taken out first.
    _dueCalls.clear();
    while (!_delayed.empty() && _delayed.front().due <= _time + kDueEpsilon) {
        std::pop_heap(_delayed.begin(), _delayed.end(), later);
        _dueCalls.push_back(_delayed.back());
        _delayed.pop_back();
    }
    // By index: a call may schedule more (into _delayed), never into this list.
    for (std::size_t i = 0; i < _dueCalls.size(); ++i) {
        const DelayedCall d = _dueCalls[i];
        // Checked right before each call, not when the list was gathered, because an earlier call
        // in this loop may have destroyed the owner.
        if (d.guard->alive) {
            try {
                (d.owner->*d.method)();
            } catch (...) {
                ReportException(d.owner, "delayed call");
            }
        }
        // Released whether or not the call ran. An entry sits in either _delayed or _dueCalls, so
        // TearDown, which releases those in _delayed, does not release this one a second time.
        detail::Release(d.guard);
    }
    _dueCalls.clear();
}

void Engine::EndOfFrame() {
    for (std::size_t i = 0; i < _systems.size(); ++i) _systems[i].second->EndOfFrame();
    if (_pendingLoad) {
        const int index = *_pendingLoad;
        // Cleared before loading, so a load requested while the new scene is built or wakes is
        // kept for the next frame.
        _pendingLoad.reset();
        LoadSceneNow(index);
    }
    if (_quitRequested && !_quitting) Quit();

    // Compact before reclaiming: the lists hold raw pointers into the memory about to go.
    auto gone = [](Component* c) { return !c || c->_destroyed; };
    if (!_deadComponents.empty() || !_deadObjects.empty() || _listsDirty) {
        std::erase_if(_components, gone);
        std::erase_if(_fixedUpdates, gone);
        std::erase_if(_updates, gone);
        std::erase_if(_lateUpdates, gone);
        std::erase_if(_pendingStarts, gone);
        // Searches hold raw component pointers too. A slot is null where a type number was never
        // searched for, as the vector is indexed by that number.
        if (!_deadComponents.empty() || !_deadObjects.empty())
            for (auto& s : _searches)
                if (s) std::erase_if(s->all, [](const auto& entry) { return entry.first->_destroyed; });
        _listsDirty = false;
    }
    _deadComponents.clear();
    _deadObjects.clear();
}

// Must run while an exception is being handled: the bare throw raises it again to learn its type,
// and without one it would end the program. Anything not derived from std::exception is logged as
// unknown. A null `where` fails both casts and takes the shortest form; a failure while logging is
// swallowed, because this function may not throw.
void Engine::ReportException(const Object* where, const char* hook) noexcept {
    try {
        std::string what = "unknown exception";
        try {
            throw;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        if (auto* c = dynamic_cast<const Component*>(where)) {
            Log::Error("exception in {}.{} on \"{}\": {}", c->TypeName(), hook, c->GetObject().Name(), what);
        } else if (auto* o = dynamic_cast<const SceneObject*>(where)) {
            Log::Error("exception in {} on \"{}\": {}", hook, o->Name(), what);
        } else {
            Log::Error("exception in {}: {}", hook, what);
        }
    } catch (...) {
    }
}

// ---- Components and objects

void Engine::RegisterComponent(Component& c) {
    // The component must be fully constructed by now: the casts below look at its dynamic type,
    // which is not yet the derived one during a base constructor.
    c._creationIndex = _nextCreationIndex++;
    ++_componentCount;
    _components.push_back(&c);
    SceneChanged();
    for (auto& s : _searches)
        if (s)
            if (void* t = s->cast(&c)) s->all.emplace_back(&c, t);
    if (dynamic_cast<Transform*>(&c)) {
        // A Transform gets no frame hooks, so it stays out of the lists and counts as started at
        // once.
        c._hooks = 0;
        c._started = true;
        return;
    }
    _fixedUpdates.push_back(&c);
    _updates.push_back(&c);
    _lateUpdates.push_back(&c);
    _pendingStarts.push_back(&c);
}

detail::SearchBlock& Engine::Search(std::uint32_t type, void* (*cast)(Component*)) const {
    if (type >= _searches.size()) _searches.resize(type + 1);
    auto& s = _searches[type];
    if (!s) {
        // The first search of a type walks every component once; from then on new ones join as they come.
        s = std::make_unique<TypeSearch>();
        s->cast = cast;
        for (Component* c : _components)
            if (c && !c->_destroyed)
                if (void* t = cast(c)) s->all.emplace_back(c, t);
    }
    // The version check is what makes repeated searches cheap: a change that could alter a result
    // must go through SceneChanged, or the old result is returned.
    if (!s->result || s->version != _sceneVersion) {
        if (!s->result || s->result->refs > 1) {
            // Someone still holds the last result: it stays as it was, the new one goes elsewhere.
            detail::Release(s->result);
            s->result = new detail::SearchBlock();
        }
        auto& items = s->result->items;
        // Clearing keeps the vector's capacity, so refilling a block nobody else holds seldom
        // allocates.
        items.clear();
        // Only the object's activity counts here, so a disabled component on an active object is
        // still found.
        for (const auto& [c, t] : s->all)
            if (!c->_destroyed && c->_object->_activeInHierarchy) items.push_back(t);
        s->version = _sceneVersion;
    }
    return *s->result;
}

// Keeps each search and its cast but forgets the components. Those registered later join again
// through RegisterComponent, so no fresh walk is needed.
void Engine::DropSearches() {
    for (auto& s : _searches)
        if (s) {
            detail::Release(s->result);
            s->result = nullptr;
            s->all.clear();
        }
    SceneChanged();
}

void Engine::ObjectCreated(SceneObject& o) {
    if (InBatch()) _batchCreated.emplace_back(&o);
}

void Engine::BeginBatch() { ++_batchDepth; }

void Engine::EndBatch() {
    // An EndBatch without a matching BeginBatch is ignored. With two batches open the first close
    // only lowers the depth to 1 and the second wakes the objects.
    if (_batchDepth == 0 || --_batchDepth > 0) return;
    // Taken out before waking, as hooks may open batches of their own and fill the member list
    // while this one is walked.
    auto created = std::exchange(_batchCreated, {});
    // One pass: an object already woken in it (with its subtree) is not walked again for the later
    // entries below it, which keeps a deep load linear.
    const std::uint64_t pass = ++_wakePass;
    for (auto& ref : created)
        if (SceneObject* o = ref.Get()) WakeTree(*o, pass);
}

// The flag changes before the hook runs, so a nested call asking for the same state returns at
// once and OnEnable is not repeated without a change in between.
void Engine::SetLive(Component& c, bool live) {
    if (c._live == live) return;
    c._live = live;
    if (live)
        Guarded(c, "OnEnable", [&c] { c.OnEnable(); });
    else
        Guarded(c, "OnDisable", [&c] { c.OnDisable(); });
}

// Each component gets Awake and, if enabled, OnEnable before the next component's Awake. A
// disabled one is awakened all the same. A pass of 0, the default, turns off the check for objects
// already woken.
void Engine::WakeTree(SceneObject& root, std::uint64_t pass) {
    // Depth first in child order, by an explicit stack: hierarchies may be deeper than the call stack.
    // Each entry remembers the parent it was found under; hooks may move it before its turn comes.
    struct Entry {
        Ref<SceneObject> object;
        SceneObject* parent;
    };
    std::vector<Entry> stack;
    stack.push_back({Ref<SceneObject>(&root), nullptr});
    std::vector<Ref<Component>> components;
    while (!stack.empty()) {
        Entry entry = std::move(stack.back());
        stack.pop_back();
        SceneObject* o = entry.object.Get();
        if (!o || (entry.parent && o->_parent != entry.parent)) continue;
        if (o->_destroying || !o->_activeInHierarchy) continue;
        if (pass && o->_wokenInPass == pass) continue;
        // Asked after each hook, since Awake or OnEnable may destroy or deactivate the object; its
        // remaining components and its children are then left alone.
        auto awake = [o] { return o->IsAlive() && !o->_destroying && o->_activeInHierarchy; };
        components.clear();
        // Walks references to the components present now, because a hook may add or remove some
        // and shift the list.
        for (const auto& c : o->_components) components.emplace_back(c.get());
        bool complete = true;
        for (auto& ref : components) {
            Component* c = ref.Get();
            if (!c || c->_destroyed) continue;
            if (!c->_awakened) {
                // Set before the call, so Awake runs once even if it throws or its own code leads
                // back here.
                c->_awakened = true;
                Guarded(*c, "Awake", [c] { c->Awake(); });
            }
            if (!awake()) {
                complete = false;
                break;
            }
            if (c->_enabled && !c->_destroyed) SetLive(*c, true);
            if (!awake()) {
                complete = false;
                break;
            }
        }
        if (!complete) continue;
        // Marked only after a complete walk, so an object whose walk was cut short can still be
        // woken by a later entry of the same pass.
        if (pass) o->_wokenInPass = pass;
        // Pushed last to first, so the first child is popped next and finishes its subtree before
        // its sibling: children A, B, C go on as C, B, A.
        const auto& children = o->_children;
        for (std::size_t i = children.size(); i-- > 0;) stack.push_back({Ref<SceneObject>(children[i].get()), o});
    }
}

// Expects the activity flags to be lowered already. Routines are stopped here even on components
// that were not live, whereas disabling a single component through ComponentEnabledChanged leaves
// its routines running.
void Engine::DeactivateTree(SceneObject& root) {
    std::vector<Ref<SceneObject>> stack;
    stack.emplace_back(&root);
    std::vector<Ref<Component>> components;
    bool first = true;
    while (!stack.empty()) {
        Ref<SceneObject> ref = std::move(stack.back());
        stack.pop_back();
        SceneObject* o = ref.Get();
        // Below the root only what is still inactive when its turn comes (hooks may have woken it again).
        if (!o || (!first && o->_activeInHierarchy)) continue;
        first = false;
        components.clear();
        for (const auto& c : o->_components) components.emplace_back(c.get());
        for (auto& cr : components) {
            Component* c = cr.Get();
            if (!c || c->_destroyed) continue;
            SetLive(*c, false);
            _routines.StopAll(*c);
        }
        const auto& children = o->_children;
        for (std::size_t i = children.size(); i-- > 0;) stack.emplace_back(children[i].get());
    }
}

// Setting a child active under an inactive parent changes nothing: its effective state is still
// false and the method returns. Otherwise the whole subtree is flagged before the first hook runs,
// so hooks do not see it half switched.
void Engine::HierarchyActivityChanged(SceneObject& o) {
    const bool parentActive = !o._parent || o._parent->_activeInHierarchy;
    const bool now = o._activeSelf && parentActive;
    if (now == o._activeInHierarchy) return;
    // The flag follows down to every descendant that is active itself.
    std::vector<SceneObject*> stack{&o};
    // A child switched off itself is not entered; its whole subtree was inactive before and stays
    // so.
    while (!stack.empty()) {
        SceneObject* x = stack.back();
        stack.pop_back();
        x->_activeInHierarchy = now;
        for (auto& ch : x->_children)
            if (ch->_activeSelf) stack.push_back(ch.get());
    }
    SceneChanged();
    // Inside a batch waking waits for EndBatch, while deactivation takes effect at once.
    if (now) {
        if (InBatch())
            _batchCreated.emplace_back(&o);
        else
            WakeTree(o);
    } else {
        DeactivateTree(o);
    }
}

void Engine::ComponentEnabledChanged(Component& c) {
    // Before Awake a change of _enabled needs no action here: WakeTree reads it when the
    // component's turn comes.
    if (!c._awakened || c._destroyed || c._destroyCalled || c._object->_destroying) return;
    SetLive(c, c._enabled && c._object->_activeInHierarchy);
}

// The object must be in the list of its parent or scene, as the search result is used unchecked.
// Its parent and scene pointers are left unchanged, which is for the caller to settle.
std::unique_ptr<SceneObject> Engine::Detach(SceneObject& o) {
    auto& siblings = o._parent ? o._parent->_children : o._scene->_roots;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& p) { return p.get() == &o; });
    std::unique_ptr<SceneObject> owned = std::move(*it);
    siblings.erase(it);
    return owned;
}

// Only marks and lists; it calls no hooks and frees nothing. The mark makes further Destroy calls
// on these objects, and waking them, do nothing.
void Engine::DestroyTree(SceneObject& root, std::vector<SceneObject*>& order) {
    // Depth first, parents before children, without recursion.
    std::vector<SceneObject*> stack{&root};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        o->_destroying = true;
        order.push_back(o);
        for (std::size_t i = o->_children.size(); i-- > 0;) stack.push_back(o->_children[i].get());
    }
}

// Works in phases over the whole subtree: all is disabled and its routines stopped first, then the
// OnDestroy hooks run, then everything is retired. An OnDestroy thus meets no sibling or child
// that is still live from before. Null, dead or already going objects are ignored.
void Engine::Destroy(SceneObject* object) {
    if (!object || !object->IsAlive() || object->_destroying) return;
    std::vector<SceneObject*> order;
    DestroyTree(*object, order);
    for (SceneObject* o : order)
        for (std::size_t i = 0; i < o->_components.size(); ++i) {
            Component* c = o->_components[i].get();
            if (c->_destroyed) continue;
            c->_destroyCalled = true;
            SetLive(*c, false);
            _routines.StopAll(*c);
        }
    for (SceneObject* o : order)
        for (std::size_t i = 0; i < o->_components.size(); ++i) {
            Component* c = o->_components[i].get();
            if (c->_destroyed) continue;
            // A component that never had Awake gets no OnDestroy either.
            if (c->_awakened) Guarded(*c, "OnDestroy", [c] { c->OnDestroy(); });
        }
    // Hooks may have added children or components; everything under the object goes now.
    order.clear();
    DestroyTree(*object, order);
    for (SceneObject* o : order) {
        for (auto& c : o->_components)
            if (!c->_destroyed) Retire(*c);
        o->MarkDestroyed();
    }
    SceneChanged();
    // Only the root leaves its list; its descendants are owned through it and go with it.
    Retire(*object);
}

void Engine::Destroy(Component* component) {
    // A component whose object is going goes with it; one already being destroyed is not hooked twice.
    if (!component || component->_destroyed || component->_destroyCalled || component->_object->_destroying) return;
    if (dynamic_cast<Transform*>(component)) {
        Log::Error("a Transform cannot be destroyed on its own (object \"{}\")", component->GetObject().Name());
        return;
    }
    component->_destroyCalled = true;
    SetLive(*component, false);
    _routines.StopAll(*component);
    if (component->_awakened) Guarded(*component, "OnDestroy", [component] { component->OnDestroy(); });
    if (component->_destroyed) return;  // its object went meanwhile
    Retire(*component);
    SceneChanged();
    auto& list = component->_object->_components;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == component; });
    if (it != list.end()) {
        // Parked rather than freed, as the frame lists and walks under way may still hold its
        // address until the end of the frame.
        _deadComponents.push_back(std::move(*it));
        list.erase(it);
    }
}

// ---- Scenes

int Engine::BuildIndexOf(std::string_view name) const {
    // If two entries share a name the first one wins.
    for (std::size_t i = 0; i < _buildList.size(); ++i)
        if (_buildList[i].name == name) return static_cast<int>(i);
    return -1;
}

void Engine::RequestLoad(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(_buildList.size())) {
        Log::Error("scene {} is not in the build list ({} scenes)", buildIndex, _buildList.size());
        return;
    }
    // The last valid request of a frame wins; a refused one leaves an earlier request standing.
    _pendingLoad = buildIndex;
}

void Engine::RequestLoad(std::string_view name) {
    const int index = BuildIndexOf(name);
    if (index < 0) {
        Log::Error("scene \"{}\" is not in the build list", name);
        return;
    }
    _pendingLoad = index;
}

void Engine::UnloadActive() { DestroyRoots(*_active); }

void Engine::DestroyRoots(Scene& scene) {
    // Hooks of the objects going may create new roots here (an effect spawned in OnDestroy); they go too,
    // else they would be freed with the scene while the frame lists still point at them.
    constexpr int kPasses = 8;
    // The previous value is put back at the end, so a nested call for another scene does not end
    // the outer one's deferral.
    Scene* const outer = std::exchange(_retiringRootsOf, &scene);
    for (int pass = 0; pass < kPasses && !scene._roots.empty(); ++pass) {
        // Destroyed roots stay in the list until the pass is over, and roots made by their hooks
        // are appended; the next pass takes those.
        for (auto& r : Snapshot(scene._roots)) Destroy(r.Get());
        RetireDestroyedRoots(scene);
    }
    if (!scene._roots.empty()) {
        Log::Error(
            "objects of scene \"{}\" kept creating objects while being destroyed; {} ended without hooks",
            scene.Name(), scene._roots.size());
        for (auto& r : Snapshot(scene._roots))
            if (SceneObject* o = r.Get()) DestroySilently(*o);
        RetireDestroyedRoots(scene);
    }
    _retiringRootsOf = outer;
}

// Ends with the same steps as Destroy but runs no hooks, so nothing can be created here and the
// caller's list does empty.
void Engine::DestroySilently(SceneObject& object) {
    std::vector<SceneObject*> order;
    DestroyTree(object, order);
    for (SceneObject* o : order) {
        for (auto& c : o->_components)
            if (!c->_destroyed) Retire(*c);
        o->MarkDestroyed();
    }
    SceneChanged();
    Retire(object);
}

void Engine::Retire(Component& c) {
    // The last step of every way a component goes: no routine, hook, search or Ref reaches it again.
    _routines.StopAll(c);
    // Callers test _destroyed before coming here, so the component count drops once per component.
    // Stopping routines again above catches those started by OnDisable or OnDestroy.
    c._destroyCalled = true;
    c._destroyed = true;
    c._live = false;
    c.MarkDestroyed();
    --_componentCount;
}

void Engine::Retire(SceneObject& o) {
    // While a scene's roots go one after another, each stays in the list until the pass ends: taken out
    // one by one, the list's tail moved down each time and unloading grew with the square of the roots.
    if (_retiringRootsOf && !o._parent && o._scene == _retiringRootsOf) return;
    _deadObjects.push_back(Detach(o));
}

void Engine::RetireDestroyedRoots(Scene& scene) {
    // Closes the gaps in one pass and keeps the order: of A, dead B, C, the first stays, B moves
    // to the dead and C shifts to index 1. Before the first gap a pointer is assigned to itself,
    // which unique_ptr survives with its object.
    auto& roots = scene._roots;
    auto kept = roots.begin();
    for (auto& r : roots) {
        if (r->IsAlive())
            *kept++ = std::move(r);
        else
            _deadObjects.push_back(std::move(r));
    }
    roots.erase(kept, roots.end());
}

bool Engine::LoadSceneNow(int buildIndex) {
    Scope scope(*this);
    if (buildIndex < 0 || buildIndex >= static_cast<int>(_buildList.size())) {
        Log::Error("scene {} is not in the build list ({} scenes)", buildIndex, _buildList.size());
        return false;
    }
    const SceneEntry& entry = _buildList[buildIndex];
    // Comes before the swap, so hooks of the departing objects still see their own scene as the
    // active one.
    UnloadActive();
    auto old = std::exchange(_active, std::make_unique<Scene>(entry.name, buildIndex));
    for (auto& r : old->_roots) _deadObjects.push_back(std::move(r));
    old->_roots.clear();
    // Nothing created by the build wakes until it has finished, so an Awake can already find
    // objects built after its own.
    BeginBatch();
    try {
        if (entry.build) entry.build();
    } catch (const std::exception& e) {
        Log::Error("scene \"{}\" did not load: {}", entry.name, e.what());
        // Nothing of a refused scene wakes: drop what was built.
        _batchCreated.clear();
        // Lowered by hand, since EndBatch is the call that wakes.
        --_batchDepth;
        // The objects still asleep go without OnDestroy. The refused scene remains the active one,
        // empty.
        UnloadActive();
        return false;
    }
    EndBatch();
    return true;
}

void Engine::DontDestroyOnLoad(SceneObject& object) {
    if (object._parent) {
        Log::Warning("only root objects can survive scene loads (\"{}\" has a parent)", object.Name());
        return;
    }
    if (object._scene == _persistent.get()) return;
    // Must precede the scene change below: Detach picks the list to search by the object's current
    // scene.
    auto owned = Detach(object);
    _persistent->_roots.push_back(std::move(owned));
    object.SetSceneRecursive(_persistent.get());
}

void Engine::Quit() {
    Scope scope(*this);
    if (_quitting) return;
    // The size is read afresh each turn, so components added by a quit hook are visited too.
    for (std::size_t i = 0; i < _components.size(); ++i) {
        Component* c = _components[i];
        if (c && !c->_destroyed && c->_live) Guarded(*c, "OnApplicationQuit", [c] { c->OnApplicationQuit(); });
    }
    for (std::size_t i = 0; i < _systems.size(); ++i) _systems[i].second->ApplicationQuit();
    // Set after the quit hooks and before the teardown: IsQuitting() is still false in
    // OnApplicationQuit and true in the OnDestroy hooks that follow.
    _quitting = true;
    TearDown();
}

// Empties the world but keeps the single instances, which go only with the engine. Lists and
// searches are cleared before the dead are freed, so no raw pointer outlives its target. The guard
// turns a nested call into nothing.
void Engine::TearDown() {
    if (_inTeardown) return;
    _inTeardown = true;
    UnloadActive();
    DestroyRoots(*_persistent);
    UnloadActive();  // what the persistent objects' hooks made
    _pendingLoad.reset();
    _components.clear();
    _fixedUpdates.clear();
    _updates.clear();
    _lateUpdates.clear();
    _pendingStarts.clear();
    DropSearches();
    _deadComponents.clear();
    _deadObjects.clear();
    // Calls still waiting are dropped without running, and each gives back the life block
    // ScheduleCall retained.
    for (auto& d : _delayed) detail::Release(d.guard);
    _delayed.clear();
    _inTeardown = false;
}

// ---------------------------------------------------------------- Free functions

void Destroy(SceneObject* object) { Engine::Require().Destroy(object); }
void Destroy(Component* component) { Engine::Require().Destroy(component); }
void DontDestroyOnLoad(SceneObject& object) { Engine::Require().DontDestroyOnLoad(object); }


}  // namespace tf::engine
