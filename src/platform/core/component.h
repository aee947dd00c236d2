#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/routine.h"

namespace tf::engine {

class Collider;
class SceneObject;
class Transform;

// Base of all behaviour. A component is *live* while it is enabled and its object is active in the
// hierarchy; only live components receive frame hooks.
class Component : public Object {
public:
    ~Component() override;

    SceneObject& GetObject() const { return *_object; }
    Transform& GetTransform() const;

    bool IsEnabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    bool IsLive() const { return _live; }

    // Siblings on the same object (first match in component order, or all).
    template <class T>
    T* GetComponent() const;
    template <class T>
    std::vector<T*> GetComponents() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;

    // Runs the routine up to its first wait before returning.
    RoutineHandle StartRoutine(Routine routine);
    // Ends the routine; an ended or empty handle is ignored. The handle is cleared.
    void StopRoutine(RoutineHandle& handle);
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();
    // How many of this component's routines are running (tools that check a match's invariants).
    std::size_t RunningRoutineCount() const { return _routines.size(); }

    // Calls `method` of this component once, `seconds` later in scaled time. Cancelled only by the
    // component's destruction.
    template <class T>
    void Invoke(void (T::*method)(), float seconds);

    // The registered name of the type, else its C++ name without namespaces.
    std::string_view TypeName() const;
    // Grows with each component the engine takes in: the order searches and frame passes follow.
    std::uint64_t CreationIndex() const { return _creationIndex; }

protected:
    Component();

    // At creation: once, when the object is first active in the hierarchy; sibling components exist,
    // references from the scene file are resolved, the object may still be disabled.
    virtual void Awake() {}
    // Each time the component becomes live; subscribe to events here.
    virtual void OnEnable() {}
    // Each time it stops being live, including before destruction; unsubscribe here.
    virtual void OnDisable() {}
    // Before the component's first Update, if it is live then; every object of the scene has awoken.
    virtual void Start() {}
    virtual void FixedUpdate() { _hooks &= ~kHasFixedUpdate; }
    virtual void Update() { _hooks &= ~kHasUpdate; }
    virtual void LateUpdate() { _hooks &= ~kHasLateUpdate; }
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}
    // Once, when destroyed after Awake; references to it already test false afterwards.
    virtual void OnDestroy() {}
    virtual void OnApplicationQuit() {}

private:
    friend class Engine;
    friend class SceneObject;
    friend class RoutineScheduler;
    friend class PhysicsDispatch;

    // The engine learns that a hook is not overridden the first time the base version runs,
    // and stops visiting the component for it.
    static constexpr unsigned kHasFixedUpdate = 1, kHasUpdate = 2, kHasLateUpdate = 4;

    void ScheduleInvoke(double seconds, void (Component::*method)());

    SceneObject* _object = nullptr;
    std::vector<RoutineHandle> _routines;
    std::uint64_t _creationIndex = 0;
    unsigned _hooks = kHasFixedUpdate | kHasUpdate | kHasLateUpdate;
    bool _enabled = true;
    bool _live = false;
    bool _awakened = false;
    bool _started = false;
    bool _destroyed = false;
    bool _destroyCalled = false;  // Destroy has begun: its hooks run once
};

}  // namespace tf::engine
