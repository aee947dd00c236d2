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
#include "platform/core/routine_scheduler.h"
#include "platform/core/scene.h"
#include "platform/core/scene_object.h"
#include "platform/core/search.h"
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
    // Runs once after the first scene has loaded (at Boot), in the order added.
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

    // Live searches: components of T (derived types too) on objects active in the hierarchy, in creation
    // order. The engine keeps every component of each searched type and the last result; a search of a
    // scene that has not changed since returns that result again without walking anything.
    template <class T>
    T* FindObjectOfType() const {
        const detail::SearchBlock& found = Search(detail::TypeNumber<T>(), &detail::SearchCast<T>);
        return found.items.empty() ? nullptr : static_cast<T*>(found.items.front());
    }
    template <class T>
    ObjectList<T> FindObjectsOfType() const {
        return ObjectList<T>(&Search(detail::TypeNumber<T>(), &detail::SearchCast<T>));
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
    // Grows whenever the components a scene search would find may have changed; while it stands, every
    // search gives what it gave.
    std::uint64_t SceneVersion() const { return _sceneVersion; }

    // The engine's single instance of T, made on first use. An EngineSystem joins the frame.
    template <class T>
    T& Get() {
        const std::uint32_t n = detail::TypeNumber<T>();
        if (n < _localsByNumber.size() && _localsByNumber[n]) return *static_cast<T*>(_localsByNumber[n]);
        auto it = _locals.find(std::type_index(typeid(T)));
        void* p = it != _locals.end() ? it->second.get()
                                      : AddLocalRaw(std::type_index(typeid(T)), MakeLocal<T>(), OrderOf<T>());
        if (!_destroyingLocals) {
            if (n >= _localsByNumber.size()) _localsByNumber.resize(n + 1);
            _localsByNumber[n] = p;
        }
        return *static_cast<T*>(p);
    }
    template <class T>
    T* TryGet() const {
        const std::uint32_t n = detail::TypeNumber<T>();
        if (n < _localsByNumber.size() && _localsByNumber[n]) return static_cast<T*>(_localsByNumber[n]);
        auto it = _locals.find(std::type_index(typeid(T)));
        return it == _locals.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // Calls a hook of a component, containing and logging what escapes it.
    template <class F>
    void Guarded(Component& c, const char* hook, F&& f) {
        try {
            f();
        } catch (...) {
            ReportException(&c, hook);
        }
    }
    // Logs the exception being handled, naming the component or object it escaped from.
    void ReportException(const Object* where, const char* hook) noexcept;

private:
    friend class Component;
    friend class SceneObject;
    friend class Transform;

    // Told by SceneObject and Component.
    void RegisterComponent(Component& c);
    void ObjectCreated(SceneObject& o);
    void HierarchyActivityChanged(SceneObject& o);
    void ComponentEnabledChanged(Component& c);
    void ScheduleCall(double seconds, Component* owner, void (Component::*method)());
    void SceneChanged() { ++_sceneVersion; }

    struct TypeSearch {
        ~TypeSearch() { detail::Release(result); }
        void* (*cast)(Component*) = nullptr;
        std::vector<std::pair<Component*, void*>> all;  // every component of the type, creation order
        detail::SearchBlock* result = nullptr;            // shared with the lists handed out
        std::uint64_t version = 0;                        // the scene version `result` was made at
    };
    detail::SearchBlock& Search(std::uint32_t type, void* (*cast)(Component*)) const;
    void DropSearches();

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

    // A method of a component: a plain pointer pair, so that scheduling one allocates nothing.
    struct DelayedCall {
        double due;
        std::uint64_t seq;
        detail::Life* guard;  // retained
        Component* owner;     // valid while the guard is alive
        void (Component::*method)();
    };

    void WakeTree(SceneObject& o, std::uint64_t pass = 0);
    void SetLive(Component& c, bool live);
    void DeactivateTree(SceneObject& o);
    void DestroyTree(SceneObject& o, std::vector<SceneObject*>& order);
    // Ends objects without calling their hooks: the last resort against hooks that keep making objects.
    void DestroySilently(SceneObject& o);
    // Destroys the roots of a scene, including any that its objects' hooks create meanwhile.
    void DestroyRoots(Scene& scene);
    std::unique_ptr<SceneObject> Detach(SceneObject& o);
    // Hands a destroyed object's memory to the end of the frame (at once, or when DestroyRoots' pass ends).
    void Retire(SceneObject& o);
    void Retire(Component& c);
    void RetireDestroyedRoots(Scene& scene);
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
    Scene* _retiringRootsOf = nullptr;  // DestroyRoots under way: its destroyed roots leave the list together
    std::vector<std::unique_ptr<Component>> _deadComponents;

    std::vector<DelayedCall> _delayed;  // min-heap on (due, seq)
    std::vector<DelayedCall> _dueCalls;
    std::uint64_t _delayedSeq = 0;

    mutable std::vector<std::unique_ptr<TypeSearch>> _searches;  // by search type id
    std::uint64_t _sceneVersion = 1;
    std::uint64_t _wakePass = 0;
    std::uint64_t _watchedChanges = 0;  // Transform::WatchedChanges, per engine so that others never grow it

    std::unordered_map<std::type_index, LocalHolder> _locals;
    std::vector<void*> _localsByNumber;  // the same, by type number, for lookups without hashing
    bool _destroyingLocals = false;      // then only the map tells what is still there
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
};

// ---- Free functions of the engine contract, on the current engine ----
void Destroy(SceneObject* object);
void Destroy(Component* component);
inline void Destroy(const Ref<SceneObject>& object) { Destroy(object.Get()); }
void DontDestroyOnLoad(SceneObject& object);
template <class T>
T* FindObjectOfType() { return Engine::Require().FindObjectOfType<T>(); }
template <class T>
ObjectList<T> FindObjectsOfType() { return Engine::Require().FindObjectsOfType<T>(); }

}  // namespace tf::engine

// The contract's static faces, for every file that includes the engine.
#include "platform/core/application.h"
#include "platform/core/scene_manager.h"
#include "platform/core/template.h"
#include "platform/core/time.h"
