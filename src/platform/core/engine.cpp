#include "platform/core/engine.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include <spdlog/sinks/base_sink.h>

namespace tf::engine {

namespace {
thread_local Engine* tCurrent = nullptr;

// Waits that end within this much of a frame's time count as over, so that a wait which is a whole
// number of frames resumes on that frame despite float rounding of its duration.
constexpr double kDueEpsilon = 1e-5;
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
    explicit GameTimeSink(const double* clock) : _clock(clock) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const char* tag = msg.level >= spdlog::level::err ? "error: "
                          : msg.level == spdlog::level::warn ? "warning: " : "";
        std::fprintf(stdout, "[%9.3f] %s%.*s\n", *_clock, tag, static_cast<int>(msg.payload.size()),
                     msg.payload.data());
    }
    void flush_() override { std::fflush(stdout); }

private:
    const double* _clock;
};
}  // namespace

// ---------------------------------------------------------------- Object

namespace {
std::atomic<std::uint64_t> gNextObjectId{1};
}
Object::Object() : _life(new detail::Life()), _id(gNextObjectId.fetch_add(1, std::memory_order_relaxed)) {}
Object::~Object() {
    _life->alive = false;
    detail::Release(_life);
}

namespace detail {
void ReportHandlerException(const Object* target) noexcept {
    if (Engine* e = Engine::Current()) e->ReportException(target, "event handler");
}
void SuspendFor(Routine::Handle h, double seconds) { h.promise().scheduler->WaitFor(h, seconds); }
void SuspendNextFrame(Routine::Handle h) { h.promise().scheduler->WaitNextFrame(h); }
void SuspendUntil(Routine::Handle h, std::function<bool()> predicate) {
    h.promise().scheduler->WaitPredicate(h, std::move(predicate));
}
}  // namespace detail

// ---------------------------------------------------------------- Routines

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
    s.wait = Wait::None;
    s.running = false;
    s.stopRequested = false;
    h.promise().scheduler = this;
    h.promise().slot = slot;
    const RoutineHandle handle{slot, s.generation};
    if (owner) owner->_routines.push_back(handle);
    Resume(slot);
    return handle;
}

bool RoutineScheduler::IsRunning(RoutineHandle h) const {
    return h && h.slot < _slots.size() && _slots[h.slot].generation == h.generation && _slots[h.slot].h;
}

void RoutineScheduler::Stop(RoutineHandle handle) {
    if (!IsRunning(handle)) return;
    Slot& s = _slots[handle.slot];
    if (s.running)
        s.stopRequested = true;  // ends when it next suspends
    else
        Finish(handle.slot);
}

void RoutineScheduler::StopAll(Component& owner) {
    const auto handles = owner._routines;
    for (const auto& h : handles) Stop(h);
}

void RoutineScheduler::Resume(std::uint32_t slot) {
    Routine::Handle h = _slots[slot].h;
    _slots[slot].running = true;
    _slots[slot].wait = Wait::None;
    h.resume();
    Slot& s = _slots[slot];  // the vector may have grown meanwhile
    s.running = false;
    if (h.done() || s.stopRequested) {
        if (auto err = h.promise().error) {
            try {
                std::rethrow_exception(err);
            } catch (...) {
                if (Engine* e = Engine::Current()) e->ReportException(_owners[slot], "routine");
            }
        }
        Finish(slot);
    }
}

void RoutineScheduler::Finish(std::uint32_t slot) {
    Slot& s = _slots[slot];
    Routine::Handle h = s.h;
    Component* owner = _owners[slot];
    const RoutineHandle me{slot, s.generation};
    s.h = {};
    _owners[slot] = nullptr;
    if (s.wait == Wait::Predicate) _predicateFns[slot] = nullptr;
    s.wait = Wait::None;
    s.stopRequested = false;
    if (++s.generation == 0) s.generation = 1;
    _free.push_back(slot);
    if (owner) {
        auto& list = owner->_routines;
        list.erase(std::remove(list.begin(), list.end(), me), list.end());
    }
    h.destroy();
}

RoutineScheduler::Slot& RoutineScheduler::BeginWait(Routine::Handle h, Wait kind) {
    Slot& s = _slots[SlotOf(h)];
    s.seq = ++_seq;
    s.wait = kind;
    s.waitFrame = _frame;
    return s;
}

void RoutineScheduler::WaitFor(Routine::Handle h, double seconds) {
    if (seconds <= 0.0) return WaitNextFrame(h);
    const Slot& s = BeginWait(h, Wait::Timed);
    const double now = Engine::Current() ? Engine::Current()->Now() : _now;
    _timed.push_back({now + seconds, s.seq, SlotOf(h), s.generation});
    std::push_heap(_timed.begin(), _timed.end(), [](const Timed& a, const Timed& b) {
        return a.wake != b.wake ? a.wake > b.wake : a.seq > b.seq;
    });
}

void RoutineScheduler::WaitPredicate(Routine::Handle h, std::function<bool()> predicate) {
    Slot& s = BeginWait(h, Wait::Predicate);
    if (_predicateFns.size() < _slots.size()) _predicateFns.resize(_slots.size());
    _predicateFns[SlotOf(h)] = std::move(predicate);
    _predicates.push_back({SlotOf(h), s.generation});
}

void RoutineScheduler::RunDue(double now) {
    _now = now;
    const std::int64_t frame = _frame;
    auto valid = [this](const Due& d, Wait kind) {
        const Slot& s = _slots[d.slot];
        return s.h && s.generation == d.generation && s.wait == kind;
    };
    // A wait ends in a later frame than the one it began in, even when its time is already over
    // (a routine that waits in an Update must not resume in that frame's routine phase).
    auto begunEarlier = [this, frame](const Due& d) { return _slots[d.slot].waitFrame < frame; };
    _due.clear();
    auto later = [](const Timed& a, const Timed& b) { return a.wake != b.wake ? a.wake > b.wake : a.seq > b.seq; };
    while (!_timed.empty() && _timed.front().wake <= now + kDueEpsilon) {
        std::pop_heap(_timed.begin(), _timed.end(), later);
        const Timed t = _timed.back();
        _timed.pop_back();
        const Due d{t.slot, t.generation};
        if (_slots[t.slot].seq != t.seq) continue;  // the wait this entry was made for is over
        if (!valid(d, Wait::Timed)) continue;
        if (begunEarlier(d))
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

    // Swap rather than move so that both buffers keep their capacity from frame to frame.
    std::swap(_scratch, _nextFrame);
    _nextFrame.clear();
    if (!anyTimed && _predicates.empty()) {
        // The common case, only frame waits: those begun in this frame form the tail (the list is in
        // order of wait); they go back first, then the rest resume straight from the list, in order.
        std::size_t split = _scratch.size();
        while (split > 0 && _slots[_scratch[split - 1].slot].waitFrame >= frame) --split;
        _nextFrame.insert(_nextFrame.end(), _scratch.begin() + static_cast<std::ptrdiff_t>(split), _scratch.end());
        for (std::size_t i = 0; i < split; ++i) {
            const Due d = _scratch[i];
            if (valid(d, Wait::Frame)) Resume(d.slot);
        }
        _scratch.clear();
        return;
    }
    for (const Due& d : _scratch) {
        if (!valid(d, Wait::Frame)) continue;
        if (begunEarlier(d))
            _due.push_back(d);
        else
            _nextFrame.push_back(d);
    }
    if (!_predicates.empty()) {
        std::swap(_scratch, _predicates);
        _predicates.clear();
        for (const Due& d : _scratch) {
            if (!valid(d, Wait::Predicate)) continue;
            if (!begunEarlier(d)) {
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
    }
    std::sort(_due.begin(), _due.end(),
              [this](const Due& a, const Due& b) { return _slots[a.slot].seq < _slots[b.slot].seq; });
    for (std::size_t i = 0; i < _due.size(); ++i) {
        const Due d = _due[i];
        Slot& s = _slots[d.slot];
        if (s.h && s.generation == d.generation && s.wait != Wait::None) {
            if (s.wait == Wait::Predicate) _predicateFns[d.slot] = nullptr;
            Resume(d.slot);
        }
    }
    _due.clear();
}

// ---------------------------------------------------------------- Engine

Engine::Engine(EngineOptions options) : _options(std::move(options)), _random(_options.seed) {
    _targetFrameRate = _options.targetFrameRate > 0 ? _options.targetFrameRate : 60;
    std::vector<spdlog::sink_ptr> sinks = _options.logSinks;
    if (sinks.empty()) sinks.push_back(std::make_shared<GameTimeSink>(&_time));
    _logger = std::make_shared<spdlog::logger>("tf", sinks.begin(), sinks.end());
    _logger->set_level(spdlog::level::trace);
    _logger->flush_on(spdlog::level::warn);
    _active = std::make_unique<Scene>("", -1);
    _persistent = std::make_unique<Scene>("DontDestroyOnLoad", -1);
}

Engine::~Engine() {
    Scope scope(*this);
    _quitting = true;  // nothing may create single instances while the world goes
    TearDown();
    // Single instances and systems go last, newest first, as they may refer to older ones.
    for (auto it = _localOrder.rbegin(); it != _localOrder.rend(); ++it) _locals.erase(*it);
    _systems.clear();
}

Engine* Engine::Current() { return tCurrent; }
Engine& Engine::Require() {
    if (!tCurrent) throw std::logic_error("no engine is current on this thread");
    return *tCurrent;
}
Engine::Scope::Scope(Engine& e) : _previous(tCurrent) { tCurrent = &e; }
Engine::Scope::~Scope() { tCurrent = _previous; }

void* Engine::AddLocalRaw(std::type_index key, LocalHolder holder, int order) {
    void* p = holder.get();
    EngineSystem* system = holder.system;
    _locals.emplace(key, std::move(holder));
    _localOrder.push_back(key);
    if (system) {
        auto at = std::upper_bound(_systems.begin(), _systems.end(), order,
                                   [](int o, const std::pair<int, EngineSystem*>& s) { return o < s.first; });
        _systems.insert(at, {order, system});
    }
    return p;
}

bool Engine::Boot(int firstScene) {
    Scope scope(*this);
    if (_booted) return true;
    _booted = true;
    const bool loaded = LoadSceneNow(firstScene);
    for (auto hook : Application::StartupHooks()) hook();
    for (auto& hook : _startupHooks) hook();
    return loaded;
}

void Engine::Frame() { Frame(1.0 / _targetFrameRate); }

void Engine::RunFrames(std::int64_t frames) {
    for (std::int64_t i = 0; i < frames && !_quitting; ++i) Frame();
}

void Engine::RunSeconds(double seconds) {
    const auto frames = static_cast<std::int64_t>(seconds * _targetFrameRate + 0.5);
    RunFrames(frames);
}

void Engine::Frame(double unscaled) {
    Scope scope(*this);
    if (_quitting) return;
    ++_frameCount;
    _routines.SetFrame(_frameCount);
    const double scaled = unscaled * _timeScale;
    _unscaledDeltaTime = static_cast<float>(unscaled);
    _unscaledTime += unscaled;
    _deltaTime = static_cast<float>(scaled);
    _time += scaled;

    {
        ProfileScope p(_profiler, FramePhase::Updates);
        RunStarts();
    }

    _fixedAccumulator += scaled;
    int steps = 0;
    {
        ProfileScope physics(_profiler, FramePhase::Physics);
        while (_fixedAccumulator + 1e-9 >= _fixedDeltaTime) {
            if (steps == kMaxFixedStepsPerFrame) {  // a long frame: drop the backlog rather than spiral
                _fixedAccumulator = 0.0;
                break;
            }
            _fixedAccumulator -= _fixedDeltaTime;
            ++steps;
            _inFixedStep = true;
            RunHook(_fixedUpdates, Component::kHasFixedUpdate, &Component::FixedUpdate, "FixedUpdate");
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
        if (!c->_live) continue;
        c->_started = true;
        _pendingStarts[i] = nullptr;
        any = true;
        Guarded(*c, "Start", [c] { c->Start(); });
    }
    if (any) std::erase(_pendingStarts, nullptr);
}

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
        if (!(c->_hooks & flag)) {
            list[i] = nullptr;
            _listsDirty = true;
        }
    }
}

void Engine::ScheduleCall(double seconds, Object* guard, std::function<void()> call) {
    detail::Life* life = guard ? guard->LifeBlock() : nullptr;
    detail::Retain(life);
    _delayed.push_back({_time + std::max(0.0, seconds), ++_delayedSeq, life, guard, std::move(call)});
    std::push_heap(_delayed.begin(), _delayed.end(), [](const DelayedCall& a, const DelayedCall& b) {
        return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    });
}

void Engine::RunDelayedCalls() {
    auto later = [](const DelayedCall& a, const DelayedCall& b) {
        return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    };
    std::vector<DelayedCall> due;
    while (!_delayed.empty() && _delayed.front().due <= _time + kDueEpsilon) {
        std::pop_heap(_delayed.begin(), _delayed.end(), later);
        due.push_back(std::move(_delayed.back()));
        _delayed.pop_back();
    }
    for (auto& d : due) {
        if (!d.guard || d.guard->alive) {
            try {
                d.call();
            } catch (...) {
                ReportException(d.owner, "delayed call");
            }
        }
        detail::Release(d.guard);
    }
}

void Engine::EndOfFrame() {
    for (std::size_t i = 0; i < _systems.size(); ++i) _systems[i].second->EndOfFrame();
    if (_pendingLoad) {
        const int index = *_pendingLoad;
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
        _listsDirty = false;
    }
    _deadComponents.clear();
    _deadObjects.clear();
}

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
    c._creationIndex = _nextCreationIndex++;
    ++_componentCount;
    _components.push_back(&c);
    if (dynamic_cast<Transform*>(&c)) {
        c._hooks = 0;
        c._started = true;
        return;
    }
    _fixedUpdates.push_back(&c);
    _updates.push_back(&c);
    _lateUpdates.push_back(&c);
    _pendingStarts.push_back(&c);
}

void Engine::ObjectCreated(SceneObject& o) {
    if (InBatch()) _batchCreated.emplace_back(&o);
}

void Engine::BeginBatch() { ++_batchDepth; }

void Engine::EndBatch() {
    if (_batchDepth == 0 || --_batchDepth > 0) return;
    auto created = std::exchange(_batchCreated, {});
    for (auto& ref : created)
        if (SceneObject* o = ref.Get()) WakeTree(*o);
}

void Engine::SetLive(Component& c, bool live) {
    if (c._live == live) return;
    c._live = live;
    if (live)
        Guarded(c, "OnEnable", [&c] { c.OnEnable(); });
    else
        Guarded(c, "OnDisable", [&c] { c.OnDisable(); });
}

void Engine::WakeTree(SceneObject& o) {
    if (!o.IsAlive() || o._destroying || !o._activeInHierarchy) return;
    for (auto& ref : Snapshot(o._components)) {
        Component* c = ref.Get();
        if (!c || c->_destroyed) continue;
        if (!c->_awakened) {
            c->_awakened = true;
            Guarded(*c, "Awake", [c] { c->Awake(); });
        }
        if (!o.IsAlive() || o._destroying || !o._activeInHierarchy) return;
        if (c->_enabled && !c->_destroyed) SetLive(*c, true);
        if (!o.IsAlive() || o._destroying || !o._activeInHierarchy) return;
    }
    for (auto& ref : Snapshot(o._children))
        if (SceneObject* ch = ref.Get(); ch && ch->_parent == &o) WakeTree(*ch);
}

void Engine::DeactivateTree(SceneObject& o) {
    for (auto& ref : Snapshot(o._components)) {
        Component* c = ref.Get();
        if (!c || c->_destroyed) continue;
        SetLive(*c, false);
        _routines.StopAll(*c);
    }
    for (auto& ref : Snapshot(o._children))
        if (SceneObject* ch = ref.Get(); ch && !ch->_activeInHierarchy) DeactivateTree(*ch);
}

void Engine::HierarchyActivityChanged(SceneObject& o) {
    const bool parentActive = !o._parent || o._parent->_activeInHierarchy;
    const bool now = o._activeSelf && parentActive;
    if (now == o._activeInHierarchy) return;
    struct Flag {
        static void Set(SceneObject& x, bool v) {
            x._activeInHierarchy = v;
            for (auto& ch : x._children)
                if (ch->_activeSelf) Set(*ch, v);
        }
    };
    Flag::Set(o, now);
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
    if (!c._awakened || c._destroyed || c._destroyCalled || c._object->_destroying) return;
    SetLive(c, c._enabled && c._object->_activeInHierarchy);
}

std::unique_ptr<SceneObject> Engine::Detach(SceneObject& o) {
    auto& siblings = o._parent ? o._parent->_children : o._scene->_roots;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& p) { return p.get() == &o; });
    std::unique_ptr<SceneObject> owned = std::move(*it);
    siblings.erase(it);
    return owned;
}

void Engine::DestroyTree(SceneObject& o, std::vector<SceneObject*>& order) {
    o._destroying = true;
    order.push_back(&o);
    for (auto& ch : o._children) DestroyTree(*ch, order);
}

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
            if (c->_awakened) Guarded(*c, "OnDestroy", [c] { c->OnDestroy(); });
        }
    // Hooks may have added children or components; everything under the object goes now.
    order.clear();
    DestroyTree(*object, order);
    for (SceneObject* o : order) {
        for (auto& c : o->_components) {
            if (c->_destroyed) continue;
            _routines.StopAll(*c);
            c->_destroyed = true;
            c->_live = false;
            c->MarkDestroyed();
            --_componentCount;
        }
        o->MarkDestroyed();
    }
    _deadObjects.push_back(Detach(*object));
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
    _routines.StopAll(*component);
    component->_destroyed = true;
    component->MarkDestroyed();
    --_componentCount;
    auto& list = component->_object->_components;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& p) { return p.get() == component; });
    if (it != list.end()) {
        _deadComponents.push_back(std::move(*it));
        list.erase(it);
    }
}

// ---- Scenes

int Engine::BuildIndexOf(std::string_view name) const {
    for (std::size_t i = 0; i < _buildList.size(); ++i)
        if (_buildList[i].name == name) return static_cast<int>(i);
    return -1;
}

void Engine::RequestLoad(int buildIndex) {
    if (buildIndex < 0 || buildIndex >= static_cast<int>(_buildList.size())) {
        Log::Error("scene {} is not in the build list ({} scenes)", buildIndex, _buildList.size());
        return;
    }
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
    for (int pass = 0; pass < kPasses && !scene._roots.empty(); ++pass) {
        for (auto& r : Snapshot(scene._roots)) Destroy(r.Get());
    }
    if (scene._roots.empty()) return;
    Log::Error("objects of scene \"{}\" kept creating objects while being destroyed; {} ended without hooks",
               scene.Name(), scene._roots.size());
    while (!scene._roots.empty()) DestroySilently(*scene._roots.front());
}

void Engine::DestroySilently(SceneObject& object) {
    std::vector<SceneObject*> order;
    DestroyTree(object, order);
    for (SceneObject* o : order) {
        for (auto& c : o->_components) {
            if (c->_destroyed) continue;
            _routines.StopAll(*c);
            c->_destroyCalled = true;
            c->_destroyed = true;
            c->_live = false;
            c->MarkDestroyed();
            --_componentCount;
        }
        o->MarkDestroyed();
    }
    _deadObjects.push_back(Detach(object));
}

bool Engine::LoadSceneNow(int buildIndex) {
    Scope scope(*this);
    if (buildIndex < 0 || buildIndex >= static_cast<int>(_buildList.size())) {
        Log::Error("scene {} is not in the build list ({} scenes)", buildIndex, _buildList.size());
        return false;
    }
    const SceneEntry& entry = _buildList[buildIndex];
    UnloadActive();
    auto old = std::exchange(_active, std::make_unique<Scene>(entry.name, buildIndex));
    for (auto& r : old->_roots) _deadObjects.push_back(std::move(r));
    old->_roots.clear();
    BeginBatch();
    try {
        if (entry.build) entry.build();
    } catch (const std::exception& e) {
        Log::Error("scene \"{}\" did not load: {}", entry.name, e.what());
        // Nothing of a refused scene wakes: drop what was built.
        _batchCreated.clear();
        --_batchDepth;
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
    auto owned = Detach(object);
    _persistent->_roots.push_back(std::move(owned));
    object.SetSceneRecursive(_persistent.get());
}

void Engine::Quit() {
    Scope scope(*this);
    if (_quitting) return;
    for (std::size_t i = 0; i < _components.size(); ++i) {
        Component* c = _components[i];
        if (c && !c->_destroyed && c->_live) Guarded(*c, "OnApplicationQuit", [c] { c->OnApplicationQuit(); });
    }
    for (std::size_t i = 0; i < _systems.size(); ++i) _systems[i].second->ApplicationQuit();
    _quitting = true;
    TearDown();
}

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
    _deadComponents.clear();
    _deadObjects.clear();
    for (auto& d : _delayed) detail::Release(d.guard);
    _delayed.clear();
    _inTeardown = false;
}

// ---------------------------------------------------------------- Free functions

void Destroy(SceneObject* object) { Engine::Require().Destroy(object); }
void Destroy(Component* component) { Engine::Require().Destroy(component); }
void DontDestroyOnLoad(SceneObject& object) { Engine::Require().DontDestroyOnLoad(object); }

namespace {
std::vector<void (*)()>& HookList() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
}  // namespace
void Application::RegisterStartupHook(void (*hook)()) { HookList().push_back(hook); }
const std::vector<void (*)()>& Application::StartupHooks() { return HookList(); }

SceneObject* CodeTemplate::Build(Transform* parent) const {
    SceneObject* root = SceneObject::Create(Name(), parent);
    if (_populate) _populate(*root);
    return root;
}

namespace {
// Builds a copy inside a load batch. A template that throws leaves nothing behind: what it had built
// is destroyed before it could wake.
SceneObject* BuildCopy(const TemplateAsset& asset, Transform* parent, const Vector3* position,
                       const Quaternion* rotation) {
    Engine& e = Engine::Require();
    auto& siblings = parent ? parent->GetObject().Children() : e.ActiveScene().Roots();
    const std::size_t before = siblings.size();
    e.BeginBatch();
    SceneObject* root = nullptr;
    try {
        root = asset.Build(parent);
        if (root && position) root->GetTransform().SetPositionAndRotation(*position, *rotation);
    } catch (...) {
        std::vector<Ref<SceneObject>> partial;
        for (std::size_t i = before; i < siblings.size(); ++i) partial.emplace_back(siblings[i].get());
        for (auto& p : partial) e.Destroy(p.Get());
        e.EndBatch();
        const std::string what = "Instantiate of template \"" + asset.Name() + "\"";
        e.ReportException(nullptr, what.c_str());
        return nullptr;
    }
    e.EndBatch();
    return root;
}
}  // namespace

SceneObject* Instantiate(const TemplateAsset& asset, Transform* parent) {
    return BuildCopy(asset, parent, nullptr, nullptr);
}

SceneObject* Instantiate(const TemplateAsset& asset, const Vector3& position, const Quaternion& rotation,
                         Transform* parent) {
    return BuildCopy(asset, parent, &position, &rotation);
}

}  // namespace tf::engine
