#pragma once
#include <mutex>

#include "platform/core/engine.h"

namespace tf::engine {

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
    // The single instance: the first found in the scene (others are destroyed), else a new one.
    static T* Instance() {
        if (Quitting()) return nullptr;
        Engine& e = Engine::Require();
        auto& slot = e.Get<InstanceSlot>();
        std::lock_guard lock(slot.lock);
        if (T* t = slot.instance.Get()) return t;
        auto found = e.FindObjectsOfType<T>();
        if (!found.empty()) {
            for (std::size_t i = 1; i < found.size(); ++i) e.Destroy(found[i]);
            slot.instance = found.front();
        } else {
            SceneObject* o = SceneObject::Create("Singleton");
            slot.instance = o->template AddComponent<T>();
            if (T* t = slot.instance.Get()) o->SetName(std::string(t->TypeName()));
        }
        return slot.instance.Get();
    }

protected:
    // The creation step: keeps the object across scene loads when persistent, then OnAwake().
    void Awake() override {
        if (_persistent) DontDestroyOnLoad(GetObject().GetTransform().Root()->GetObject());
        OnAwake();
    }
    virtual void OnAwake() {}
    bool _persistent = true;

private:
    struct InstanceSlot {
        std::mutex lock;
        Ref<T> instance;
    };
};

}  // namespace tf::engine
