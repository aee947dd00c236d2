/*
 * Keeps the scene as an ownership tree: an object holds its components and children through
 * unique_ptr, while the raw pointers handed out are borrowed and die with their owner. Components
 * enter through Attach, whichever AddComponent is used. Lookups walk the component list in order,
 * or recurse through children, and pass over entries already marked destroyed. The Component
 * templates at the end forward to the owning object and sit here because they need its full
 * definition.
 */
#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/transform.h"

namespace tf::engine {

class Scene;

// A named node of the scene: an active flag, a transform, an ordered list of components and the
// children it owns.
class SceneObject final : public Object {
public:
    ~SceneObject() override;

    // A new object under `parent` (nullptr: a root of the active scene), at the parent's origin.
    static SceneObject* Create(std::string name, Transform* parent = nullptr);

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    bool ActiveSelf() const { return _activeSelf; }
    bool ActiveInHierarchy() const { return _activeInHierarchy; }
    void SetActive(bool active);
    Transform& GetTransform() const { return *_transform; }
    Scene* GetScene() const { return _scene; }
    SceneObject* Parent() const { return _parent; }
    const std::vector<std::unique_ptr<SceneObject>>& Children() const { return _children; }

    // Constructs T in place from the arguments. The raw pointer is read before the move, because
    // the move empties the unique_ptr.
    template <class T, class... A>
    T* AddComponent(A&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto owned = std::make_unique<T>(std::forward<A>(args)...);
        T* c = owned.get();
        Attach(std::move(owned));
        return c;
    }
    // Adds an already constructed component (the scene loader's path).
    Component* AddComponent(std::unique_ptr<Component> component) {
        Component* c = component.get();
        Attach(std::move(component));
        return c;
    }

    // Matches by dynamic_cast, so T may be a base class or interface; with several matches the
    // earliest in the list wins. A destroyed component can still be in the list, hence the flag
    // test.
    template <class T>
    T* GetComponent() const {
        for (const auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->_destroyed) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->_destroyed) out.push_back(t);
        return out;
    }
    // Depth first, this object before its children. Without includeInactive, an inactive object
    // ends the search for its whole subtree.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !_activeInHierarchy) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (const auto& ch : _children)
            if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    // Starts at this object, not its parent, and ignores the active flags on the way up.
    template <class T>
    T* GetComponentInParent() const {
        for (const SceneObject* o = this; o; o = o->_parent)
            if (auto* t = o->GetComponent<T>()) return t;
        return nullptr;
    }
    // The raw list: unlike the lookups above, it can include components already marked destroyed.
    const std::vector<std::unique_ptr<Component>>& Components() const { return _components; }

private:
    friend class Engine;
    friend class Transform;
    friend class Component;
    friend class Scene;
    SceneObject(std::string name, Scene* scene);

    // Appends to one shared vector through the recursion, parents before children. For A with
    // children B and C, where B has child D, the order is A, B, D, C.
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !_activeInHierarchy) return;
        for (const auto& c : _components)
            if (auto* t = dynamic_cast<T*>(c.get()); t && !c->_destroyed) out.push_back(t);
        for (const auto& ch : _children) ch->CollectInChildren<T>(out, includeInactive);
    }
    void Attach(std::unique_ptr<Component> c);
    void SetSceneRecursive(Scene* scene);
    void ReleaseChildren();

    std::string _name;
    Scene* _scene;
    // Not owning; null ends the upward walk in GetComponentInParent.
    SceneObject* _parent = nullptr;
    // Borrowed pointer that GetTransform dereferences unchecked, so it must be set before anyone
    // asks for it.
    Transform* _transform = nullptr;
    std::vector<std::unique_ptr<Component>> _components;
    std::vector<std::unique_ptr<SceneObject>> _children;
    std::uint64_t _wokenInPass = 0;  // the engine's wake pass that last went through it
    bool _activeSelf = true;
    bool _activeInHierarchy = true;
    bool _destroying = false;
};

// ---- Component members that need SceneObject ----
template <class T>
T* Component::GetComponent() const { return _object->GetComponent<T>(); }
template <class T>
std::vector<T*> Component::GetComponents() const { return _object->GetComponents<T>(); }
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return _object->GetComponentInChildren<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInParent() const { return _object->GetComponentInParent<T>(); }
// The cast to a Component member pointer is valid only if this component really is a T, so pass a
// method of the object's own class or of one of its bases.
template <class T>
void Component::Invoke(void (T::*method)(), float seconds) {
    static_assert(std::is_base_of_v<Component, T>);
    ScheduleInvoke(seconds, static_cast<void (Component::*)()>(method));
}

}  // namespace tf::engine
