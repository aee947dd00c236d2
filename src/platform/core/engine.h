#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <spdlog/logger.h>

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/log.h"
#include "platform/core/math.h"
#include "platform/core/profile.h"
#include "platform/core/random.h"
#include "platform/core/ref.h"
#include "platform/core/routine.h"
#include "platform/core/scene.h"
#include "platform/core/scene_object.h"
#include "platform/core/template.h"
#include "platform/core/transform.h"

namespace tf::engine {

class Engine;

// A per-engine service with frame hooks (physics world, rope solver, tweens, ...). Systems are made on
// first use through Engine::Get<T>() and visited in ascending `kOrder`, ties in creation order.
class EngineSystem {
public:
    virtual ~EngineSystem() = default;
    // One physics step, after FixedUpdate of every component.
    virtual void FixedStep(float /*dt*/) {}
    // After routines and delayed calls: the tween phase.
    virtual void AfterRoutines(float /*dt*/) {}
    // After LateUpdate, before destroyed objects are reclaimed.
    virtual void EndOfFrame() {}
    // At quit, after every live component's OnApplicationQuit and before the scenes are torn down.
    virtual void ApplicationQuit() {}
};

// Runs routines: a slot per routine, a heap of timed waits, lists of next-frame and predicate waits.
class RoutineScheduler {
public:
    RoutineHandle Start(Component* owner, Routine routine);
    void Stop(RoutineHandle handle);
    void StopAll(Component& owner);
    // The routine phase: resumes every routine whose wait is over, in the order they began waiting.
    void RunDue(double now);
    std::size_t ActiveCount() const { return _slots.size() - _free.size(); }
    bool IsRunning(RoutineHandle h) const;

    // The frame that waits begun from now on belong to (the engine sets it as each frame starts).
    void SetFrame(std::int64_t frame) { _frame = frame; }

    void WaitFor(Routine::Handle h, double seconds);
    void WaitNextFrame(Routine::Handle h) {
        const std::uint32_t slot = SlotOf(h);
        Slot& s = _slots[slot];
        s.seq = ++_seq;
        s.wait = Wait::Frame;
        s.waitFrame = _frame;
        _nextFrame.push_back({slot, s.generation});
    }
    void WaitPredicate(Routine::Handle h, std::function<bool()> predicate);
    ~RoutineScheduler();

private:
    enum class Wait : std::uint8_t { None, Timed, Frame, Predicate };
    // Hot per-resume state only, two to a cache line; owners and conditions of WaitUntil live apart.
    struct Slot {
        Routine::Handle h;
        std::uint64_t seq = 0;  // orders waits by when they began
        std::int64_t waitFrame = 0;  // frame in which the current wait began; it ends in a later one
        std::uint32_t generation = 1;
        Wait wait = Wait::None;
        bool running = false;
        bool stopRequested = false;
    };
    // A routine has one wait at a time, so slot and generation name a wait; lists of waits are kept in
    // the order they began.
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
    void Resume(std::uint32_t slot);
    void Finish(std::uint32_t slot);
    std::uint32_t SlotOf(Routine::Handle h) const { return h.promise().slot; }
    Slot& BeginWait(Routine::Handle h, Wait kind);

    std::vector<Slot> _slots;
    std::vector<std::uint32_t> _free;
    std::vector<Timed> _timed;  // min-heap on (wake, seq)
    std::vector<Due> _nextFrame;
    std::vector<Due> _predicates;
    std::vector<Due> _due;
    std::vector<Due> _scratch;     // the previous frame's waits while they are sorted out
    std::vector<Timed> _deferred;  // timed waits that are over but began this frame
    std::vector<Component*> _owners;                   // by slot
    std::vector<std::function<bool()>> _predicateFns;  // by slot
    std::uint64_t _seq = 0;
    std::int64_t _frame = 0;
    double _now = 0.0;
};

// A scene of the build list: its name and how to fill it.
struct SceneEntry {
    std::string name;
    std::function<void()> build;  // creates the scene's objects; throws to refuse the load
};

struct EngineOptions {
    std::uint64_t seed = 0;
    int targetFrameRate = 60;
    // Sinks of the engine's logger "tf"; empty: game-time lines on standard output.
    std::vector<spdlog::sink_ptr> logSinks;
};

// One match's whole world: time, random source, scenes, routines, systems and single instances.
// Game code reaches it implicitly through the thread's current engine.
class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine* Current();
    static Engine& Require();  // the current engine; throws when none is set
    // Makes an engine current on this thread for the scope's life.
    class Scope {
    public:
        explicit Scope(Engine& e);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Engine* _previous;
    };

    // ---- Running ----
    // Loads the scene at `firstScene` of the build list (0 unless a runner picks another) and runs the
    // start-up hooks. False, with the reason logged, when that scene does not load.
    bool Boot(int firstScene = 0);
    // One frame of 1/TargetFrameRate() seconds (unscaled).
    void Frame();
    void Frame(double unscaledSeconds);
    void RunFrames(std::int64_t frames);
    void RunSeconds(double unscaledSeconds);
    // OnApplicationQuit to every live component, the quitting flag, then the scenes are torn down.
    void Quit();
    bool IsQuitting() const { return _quitting; }
    void RequestQuit() { _quitRequested = true; }
    bool QuitRequested() const { return _quitRequested; }
    void AddStartupHook(std::function<void()> hook) { _startupHooks.push_back(std::move(hook)); }

    // ---- Scenes ----
    void SetBuildList(std::vector<SceneEntry> entries) { _buildList = std::move(entries); }
    const std::vector<SceneEntry>& BuildList() const { return _buildList; }
    int BuildIndexOf(std::string_view name) const;
    // Deferred to the end of the frame; an unknown name or index is logged and ignored.
    void RequestLoad(int buildIndex);
    void RequestLoad(std::string_view name);
    // Loads at once (start-up, tests). Returns false and logs when the scene refuses to load.
    bool LoadSceneNow(int buildIndex);
    Scene& ActiveScene() { return *_active; }
    Scene& PersistentScene() { return *_persistent; }
    void DontDestroyOnLoad(SceneObject& object);

    // While a batch is open, new objects are built without waking; closing the outermost batch wakes
    // every object created in it, depth first in creation order.
    void BeginBatch();
    void EndBatch();
    bool InBatch() const { return _batchDepth > 0; }

    void Destroy(SceneObject* object);
    void Destroy(Component* component);

    template <class T>
    T* FindObjectOfType() const {
        for (Component* c : _components)
            if (c && !c->_destroyed && c->GetObject().ActiveInHierarchy())
                if (auto* t = dynamic_cast<T*>(c)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType() const {
        std::vector<T*> out;
        for (Component* c : _components)
            if (c && !c->_destroyed && c->GetObject().ActiveInHierarchy())
                if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
        return out;
    }

    // ---- Time ----
    double Now() const { return _time; }
    float DeltaTime() const { return _inFixedStep ? _fixedDeltaTime : _deltaTime; }
    float UnscaledDeltaTime() const { return _unscaledDeltaTime; }
    float FixedDeltaTime() const { return _fixedDeltaTime; }
    void SetFixedDeltaTime(float s) { _fixedDeltaTime = s > 0.0f ? s : _fixedDeltaTime; }
    float TimeScale() const { return _timeScale; }
    void SetTimeScale(float s) { _timeScale = s >= 0.0f ? s : 0.0f; }
    double RealtimeSinceStartup() const { return _unscaledTime; }
    std::int64_t FrameCount() const { return _frameCount; }
    int TargetFrameRate() const { return _targetFrameRate; }
    void SetTargetFrameRate(int fps) { _targetFrameRate = fps > 0 ? fps : 60; }

    RandomSource& Rng() { return _random; }
    spdlog::logger& Logger() { return *_logger; }
    RoutineScheduler& Routines() { return _routines; }
    FrameProfiler& Profiler() { return _profiler; }
    std::size_t ComponentCount() const { return _componentCount; }

    // The engine's single instance of T, made on first use. An EngineSystem joins the frame.
    template <class T>
    T& Get() {
        auto it = _locals.find(std::type_index(typeid(T)));
        if (it != _locals.end()) return *static_cast<T*>(it->second.get());
        return *static_cast<T*>(AddLocalRaw(std::type_index(typeid(T)), MakeLocal<T>(), OrderOf<T>()));
    }
    template <class T>
    T* TryGet() const {
        auto it = _locals.find(std::type_index(typeid(T)));
        return it == _locals.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // ---- Internal, used by SceneObject and Component ----
    void RegisterComponent(Component& c);
    void ObjectCreated(SceneObject& o);
    void HierarchyActivityChanged(SceneObject& o);
    void ComponentEnabledChanged(Component& c);
    void ScheduleCall(double seconds, Object* guard, std::function<void()> call);
    // Calls a hook of a component, containing and logging what escapes it.
    template <class F>
    void Guarded(Component& c, const char* hook, F&& f) {
        try {
            f();
        } catch (...) {
            ReportException(&c, hook);
        }
    }
    void ReportException(const Object* where, const char* hook) noexcept;

private:
    struct LocalHolder {
        std::shared_ptr<void> ptr;
        EngineSystem* system = nullptr;
        void* get() const { return ptr.get(); }
    };
    template <class T>
    LocalHolder MakeLocal() {
        LocalHolder h;
        auto p = std::make_shared<T>();
        if constexpr (std::is_base_of_v<EngineSystem, T>) h.system = p.get();
        h.ptr = std::move(p);
        return h;
    }
    template <class T>
    static constexpr int OrderOf() {
        if constexpr (requires { T::kOrder; })
            return T::kOrder;
        else
            return 0;
    }
    void* AddLocalRaw(std::type_index key, LocalHolder holder, int order);

    struct DelayedCall {
        double due;
        std::uint64_t seq;
        detail::Life* guard;  // retained
        const Object* owner;  // named when the call throws; valid while the guard is alive
        std::function<void()> call;
    };

    void WakeTree(SceneObject& o);
    void SetLive(Component& c, bool live);
    void DeactivateTree(SceneObject& o);
    void DestroyTree(SceneObject& o, std::vector<SceneObject*>& order);
    // Ends objects without calling their hooks: the last resort against hooks that keep making objects.
    void DestroySilently(SceneObject& o);
    // Destroys the roots of a scene, including any that its objects' hooks create meanwhile.
    void DestroyRoots(Scene& scene);
    std::unique_ptr<SceneObject> Detach(SceneObject& o);
    void RunStarts();
    void RunHook(std::vector<Component*>& list, unsigned flag, void (Component::*hook)(), const char* name);
    void RunDelayedCalls();
    void EndOfFrame();
    void UnloadActive();
    void TearDown();

    EngineOptions _options;
    std::shared_ptr<spdlog::logger> _logger;
    RandomSource _random;
    RoutineScheduler _routines;
    FrameProfiler _profiler;

    std::unique_ptr<Scene> _active;
    std::unique_ptr<Scene> _persistent;
    std::vector<SceneEntry> _buildList;
    std::optional<int> _pendingLoad;

    std::vector<Component*> _components;  // creation order; nulls compacted at the end of the frame
    std::vector<Component*> _fixedUpdates, _updates, _lateUpdates, _pendingStarts;
    std::size_t _componentCount = 0;
    std::uint64_t _nextCreationIndex = 1;
    bool _listsDirty = false;

    int _batchDepth = 0;
    std::vector<Ref<SceneObject>> _batchCreated;

    std::vector<std::unique_ptr<SceneObject>> _deadObjects;
    std::vector<std::unique_ptr<Component>> _deadComponents;

    std::vector<DelayedCall> _delayed;  // min-heap on (due, seq)
    std::uint64_t _delayedSeq = 0;

    std::unordered_map<std::type_index, LocalHolder> _locals;
    std::vector<std::pair<int, EngineSystem*>> _systems;
    std::vector<std::type_index> _localOrder;  // destroyed in reverse creation order

    std::vector<std::function<void()>> _startupHooks;

    double _time = 0.0, _unscaledTime = 0.0, _fixedAccumulator = 0.0;
    float _deltaTime = 0.0f, _unscaledDeltaTime = 0.0f, _fixedDeltaTime = 0.02f, _timeScale = 1.0f;
    std::int64_t _frameCount = 0;
    int _targetFrameRate = 60;
    bool _inFixedStep = false;
    bool _quitting = false, _quitRequested = false, _booted = false;
    bool _inTeardown = false;

    friend class Component;
    friend class SceneObject;
};

// ---- Free functions of the engine contract, on the current engine ----
void Destroy(SceneObject* object);
void Destroy(Component* component);
inline void Destroy(const Ref<SceneObject>& object) { Destroy(object.Get()); }
void DontDestroyOnLoad(SceneObject& object);
template <class T>
T* FindObjectOfType() { return Engine::Require().FindObjectOfType<T>(); }
template <class T>
std::vector<T*> FindObjectsOfType() { return Engine::Require().FindObjectsOfType<T>(); }
template <class T>
T* Instantiate(const Template<T>& t, Transform* parent = nullptr) {
    if (!t) return nullptr;
    SceneObject* root = Instantiate(*t.Asset(), parent);
    return root ? root->GetComponent<T>() : nullptr;
}
template <class T>
T* Instantiate(const Template<T>& t, const Vector3& position, const Quaternion& rotation,
               Transform* parent = nullptr) {
    if (!t) return nullptr;
    SceneObject* root = Instantiate(*t.Asset(), position, rotation, parent);
    return root ? root->GetComponent<T>() : nullptr;
}

struct Time {
    static float Now() { return static_cast<float>(Engine::Require().Now()); }
    static float DeltaTime() { return Engine::Require().DeltaTime(); }
    static float UnscaledDeltaTime() { return Engine::Require().UnscaledDeltaTime(); }
    static float FixedDeltaTime() { return Engine::Require().FixedDeltaTime(); }
    static void SetFixedDeltaTime(float s) { Engine::Require().SetFixedDeltaTime(s); }
    static float TimeScale() { return Engine::Require().TimeScale(); }
    static void SetTimeScale(float s) { Engine::Require().SetTimeScale(s); }
    static float RealtimeSinceStartup() { return static_cast<float>(Engine::Require().RealtimeSinceStartup()); }
    static std::int64_t FrameCount() { return Engine::Require().FrameCount(); }
};

struct Application {
    static int TargetFrameRate() { return Engine::Require().TargetFrameRate(); }
    static void SetTargetFrameRate(int fps) { Engine::Require().SetTargetFrameRate(fps); }
    // Asks the runner to quit after this frame.
    static void Quit() { Engine::Require().RequestQuit(); }
    static bool IsQuitting() { return Engine::Require().IsQuitting(); }
    // Process-wide list of hooks that every engine runs once after its first scene has loaded.
    static void RegisterStartupHook(void (*hook)());
    static const std::vector<void (*)()>& StartupHooks();
};

struct SceneManager {
    static void LoadScene(std::string_view name) { Engine::Require().RequestLoad(name); }
    static void LoadScene(int buildIndex) { Engine::Require().RequestLoad(buildIndex); }
    static Scene& ActiveScene() { return Engine::Require().ActiveScene(); }
    static int SceneCountInBuildSettings() { return static_cast<int>(Engine::Require().BuildList().size()); }
};

}  // namespace tf::engine
