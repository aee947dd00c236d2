#pragma once
#include <mutex>
#include <string>

#include "platform/core/engine.h"

namespace tf::engine {

// The engine's one slot for the single instance of T: every single-instance mechanism keeps its
// instance here, so each engine has its own and nothing outlives it.
template <class T>
class InstanceSlot {
public:
    // The slot of the current engine, made on first use; null when no engine is current.
    static InstanceSlot* Current() {
        Engine* e = Engine::Current();
        return e ? &e->Get<InstanceSlot>() : nullptr;
    }
    // The slot if the current engine has one already.
    static InstanceSlot* Existing() {
        Engine* e = Engine::Current();
        return e ? e->TryGet<InstanceSlot>() : nullptr;
    }
    T* Get() const { return _instance.Get(); }
    void Set(T* instance) { _instance = instance; }
    // Re-entrant: the instance's own hooks may ask for it while it is being made.
    std::recursive_mutex& Lock() { return _lock; }

private:
    std::recursive_mutex _lock;
    Ref<T> _instance;
};

// Base of single-instance components. `Quitting` is the engine's quitting flag: once set, Instance()
// gives none so that nothing is created during shutdown.
class SingletonBase : public Component {
public:
    static bool Quitting() {
        Engine* e = Engine::Current();
        return !e || e->IsQuitting();
    }
};

template <class T>
class Singleton : public SingletonBase {
public:
    // The single instance: the first found in the scene (the components of any others are destroyed),
    // else a new one on a new object.
    static T* Instance() {
        if (Quitting()) return nullptr;
        Engine& e = Engine::Require();
        auto& slot = e.Get<InstanceSlot<T>>();
        std::lock_guard lock(slot.Lock());
        if (T* t = slot.Get()) return t;
        auto found = e.FindObjectsOfType<T>();
        if (!found.empty()) {
            slot.Set(found.front());
            for (std::size_t i = 1; i < found.size(); ++i) e.Destroy(found[i]);
        } else {
            SceneObject* o = SceneObject::Create("Singleton");
            T* made = o->template AddComponent<T>();
            // Its Awake may have asked already and been given itself.
            if (!slot.Get()) slot.Set(made);
            if (T* t = slot.Get()) o->SetName(std::string(t->TypeName()));
        }
        return slot.Get();
    }

protected:
    // The creation step: keeps the object across scene loads when persistent, then OnAwake().
    void Awake() override {
        if (_persistent) DontDestroyOnLoad(GetObject().GetTransform().Root()->GetObject());
        OnAwake();
    }
    virtual void OnAwake() {}
    bool _persistent = true;
};

}  // namespace tf::engine
