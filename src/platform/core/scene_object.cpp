/*
 * Builds and takes apart the tree of scene objects, attaches components to them and keeps each
 * Transform's world values in step with its local ones. A parent, or the scene for roots, owns its
 * objects through unique_ptr, and every structural change moves that ownership between lists.
 * Transforms work lazily: a setter stores local values and marks the subtree dirty, and Recompute
 * later rebuilds the cached matrices from the topmost dirty ancestor down. Creation, activation
 * and reparenting finish their own bookkeeping before they tell the engine.
 */
#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "platform/core/engine.h"

namespace tf::engine {

// ---------------------------------------------------------------- Scene

Scene::~Scene() = default;

// ---------------------------------------------------------------- SceneObject

SceneObject::SceneObject(std::string name, Scene* scene) : _name(std::move(name)), _scene(scene) {}

SceneObject::~SceneObject() {
    // The subtree goes before this object's own components, so these outlive everything below
    // them.
    ReleaseChildren();
    _components.clear();
}

void SceneObject::ReleaseChildren() {
    // The order a recursive clear would take (each child's subtree, then the child), without recursion:
    // a chain of objects may be deeper than the call stack.
    struct Frame {
        SceneObject* object;
        // Index of the child to visit next; the child whose frame lies directly above is therefore
        // at next - 1.
        std::size_t next;
    };
    std::vector<Frame> stack{{this, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.object->_children.size()) {
            // The push below may move the frames in memory, so top must not be used after it; the
            // loop fetches it again.
            SceneObject* child = top.object->_children[top.next++].get();
            if (child) stack.push_back({child, 0});
            continue;
        }
        SceneObject* done = top.object;
        stack.pop_back();
        done->_children.clear();  // every child is childless by now: no recursion here
        if (!stack.empty()) {
            Frame& parent = stack.back();
            // Frees the child whose frame was just popped. Its destructor calls ReleaseChildren
            // again but finds an empty list, so nesting stays shallow. For a chain A, B, C, B's
            // slot frees C first, then A's slot frees B.
            parent.object->_children[parent.next - 1].reset();
        }
    }
}

SceneObject* SceneObject::Create(std::string name, Transform* parent) {
    Engine& e = Engine::Require();
    SceneObject* parentObject = parent ? &parent->GetObject() : nullptr;
    Scene* scene = parentObject ? parentObject->_scene : &e.ActiveScene();
    std::unique_ptr<SceneObject> owned(new SceneObject(std::move(name), scene));
    SceneObject* o = owned.get();
    o->_parent = parentObject;
    // Takes over the parent's effective state, so an object made under an inactive parent starts
    // inactive.
    o->_activeInHierarchy = !parentObject || parentObject->_activeInHierarchy;
    if (parentObject && !parentObject->IsAlive()) {
        // Its memory goes with the dead parent at the end of the frame: born destroyed, never visited.
        Log::Warning("\"{}\" was created under the destroyed object \"{}\"", o->_name, parentObject->_name);
        o->MarkDestroyed();
    }
    if (parentObject)
        parentObject->_children.push_back(std::move(owned));
    else
        scene->_roots.push_back(std::move(owned));
    // Comes after the object has its parent, scene, activity and place in an owning list, since
    // attaching a component depends on the object's state.
    o->_transform = o->AddComponent<Transform>();
    e.ObjectCreated(*o);
    return o;
}

// Brings a component to life in a fixed order: owner pointer, owning list, registration, Awake,
// then the enabled notice. Hooks come last so that they find the component fully attached.
void SceneObject::Attach(std::unique_ptr<Component> c) {
    Engine& e = Engine::Require();
    Component* raw = c.get();
    raw->_object = this;
    _components.push_back(std::move(c));
    // The list still owns the component, but it is marked destroyed and never registered, so it
    // gets no Awake here.
    if (!IsAlive()) {
        if (_transform) Log::Warning("a {} was added to the destroyed object \"{}\"", raw->TypeName(), _name);
        raw->_destroyCalled = raw->_destroyed = true;
        raw->MarkDestroyed();
        return;
    }
    e.RegisterComponent(*raw);
    if (e.InBatch()) {
        e.ObjectCreated(*this);
        return;
    }
    if (!_activeInHierarchy || _destroying) return;
    if (!raw->_awakened) {
        // Set before the hook, so that code which checks the flag during Awake does not run it a
        // second time.
        raw->_awakened = true;
        e.Guarded(*raw, "Awake", [raw] { raw->Awake(); });
    }
    // Everything is tested again because Awake may have disabled or destroyed the component or
    // deactivated its object.
    if (raw->_enabled && !raw->_destroyed && _activeInHierarchy) e.ComponentEnabledChanged(*raw);
}

void SceneObject::SetActive(bool active) {
    if (_activeSelf == active || !IsAlive()) return;
    _activeSelf = active;
    Engine::Require().HierarchyActivityChanged(*this);
}

// Uses its own stack, as the tree may be deeper than the call stack. The order of visits does not
// matter: each object gets the same scene.
void SceneObject::SetSceneRecursive(Scene* scene) {
    std::vector<SceneObject*> stack{this};
    while (!stack.empty()) {
        SceneObject* o = stack.back();
        stack.pop_back();
        o->_scene = scene;
        for (auto& ch : o->_children) stack.push_back(ch.get());
    }
}

// ---------------------------------------------------------------- Component

Component::Component() = default;
Component::~Component() = default;

Transform& Component::GetTransform() const { return _object->GetTransform(); }

void Component::SetEnabled(bool enabled) {
    if (_enabled == enabled || _destroyed) return;
    _enabled = enabled;
    Engine::Require().ComponentEnabledChanged(*this);
}

// A refused routine never runs a step: the parameter still owns the suspended coroutine and
// destroys it. The caller gets an empty handle, which tests false. An accepted routine runs up to
// its first wait before this returns.
RoutineHandle Component::StartRoutine(Routine routine) {
    if (_destroyed || !_object->ActiveInHierarchy()) {
        Log::Warning("routine of {} not started: object \"{}\" is inactive", TypeName(), _object->Name());
        return {};
    }
    return Engine::Require().Routines().Start(this, std::move(routine));
}

// Empties the caller's handle too, even with no engine current. The const overload leaves it set,
// which is harmless because its generation no longer matches once the routine has ended.
void Component::StopRoutine(RoutineHandle& handle) {
    if (Engine* e = Engine::Current()) e->Routines().Stop(handle);
    handle = {};
}
void Component::StopRoutine(const RoutineHandle& handle) {
    if (Engine* e = Engine::Current()) e->Routines().Stop(handle);
}
void Component::StopAllRoutines() {
    if (Engine* e = Engine::Current()) e->Routines().StopAll(*this);
}

void Component::ScheduleInvoke(double seconds, void (Component::*method)()) {
    Engine::Require().ScheduleCall(seconds, this, method);
}

namespace {
std::string Demangle(const char* mangled) {
    int status = 0;
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // A name that cannot be demangled is used in its mangled form.
    std::string name = status == 0 && d ? d : mangled;
    // The demangler allocates with malloc, so the buffer needs free, which also accepts the null
    // of a failed call.
    std::free(d);
    // Must go before the loop below: its space would start a new segment and leave "(anonymous "
    // in the result.
    for (std::size_t at; (at = name.find("(anonymous namespace)::")) != std::string::npos;)
        name.erase(at, sizeof("(anonymous namespace)::") - 1);
    // Drop namespaces, keep template arguments readable.
    std::string out;
    std::size_t segment = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
            // Drops what was written since the current segment began. For "a::B<c::D>", "a" is cut
            // at 0, '<' moves the segment to 2, "c" is cut back to 2, and "B<D>" remains.
            out.resize(segment);
            ++i;
            continue;
        }
        if (name[i] == '<' || name[i] == ',' || name[i] == ' ') {
            out.push_back(name[i]);
            segment = out.size();
            continue;
        }
        out.push_back(name[i]);
    }
    return out;
}
}  // namespace

// Demangles each type once. The returned view stays valid because entries are never erased and a
// rehash does not move an unordered_map's elements. The lock is needed since the map is shared by
// all threads.
std::string_view Component::TypeName() const {
    static std::mutex mutex;
    static std::unordered_map<std::type_index, std::string> names;
    std::lock_guard lock(mutex);
    const std::type_index key(typeid(*this));
    auto it = names.find(key);
    if (it == names.end()) it = names.emplace(key, Demangle(typeid(*this).name())).first;
    return it->second;
}

// ---------------------------------------------------------------- Transform

namespace {
// Scratch for the walks over transforms below, which run no hooks and so never nest; kept per thread so
// that moving objects allocates nothing once it has grown.
thread_local std::vector<const Transform*> tChain;

// Scaling the rotation's columns equals multiplying by a scale matrix on the right, so a point is
// scaled first, then rotated, then moved.
Matrix4 Trs(const Vector3& p, const Quaternion& r, const Vector3& s) {
    Matrix4 m = glm::mat4_cast(r);
    m[0] *= s.x;
    m[1] *= s.y;
    m[2] *= s.z;
    m[3] = Vector4(p, 1.0f);
    return m;
}
}  // namespace

namespace {
// Changes made while no engine is current, which every engine must see.
std::atomic<std::uint64_t> gUnownedWatchedChanges{0};
}

// The sum grows whichever counter a change went to, so a reader that compares two values under the
// same engine misses neither kind.
std::uint64_t Transform::WatchedChanges() {
    const Engine* e = Engine::Current();
    return (e ? e->_watchedChanges : 0) + gUnownedWatchedChanges.load(std::memory_order_relaxed);
}
void Transform::NoteWatchedChange() {
    if (Engine* e = Engine::Current())
        ++e->_watchedChanges;
    else
        gUnownedWatchedChanges.fetch_add(1, std::memory_order_relaxed);
}

// Keeps the rule that everything below a dirty transform is dirty too, which makes the early
// return correct. The version rises once per change from clean to dirty: three setters in a row
// with no read between them raise it by one.
void Transform::MarkDirty() {
    if (_dirty) return;
    _dirty = true;
    ++_version;
    Touched();
    if (GetObject()._children.empty()) return;
    // A clean transform's descendants are clean up to the first dirty one, which stops the walk there.
    auto& stack = tChain;
    stack.clear();
    stack.push_back(this);
    while (!stack.empty()) {
        const Transform* t = stack.back();
        stack.pop_back();
        for (auto& ch : t->GetObject()._children) {
            Transform* c = ch->_transform;
            if (c->_dirty) continue;
            c->_dirty = true;
            ++c->_version;
            c->Touched();
            stack.push_back(c);
        }
    }
}

// Needs a clean parent, whose cached values it uses unchecked. Rotation is carried as its own
// product, so scale never enters it.
void Transform::RecomputeOne() const {
    if (const Transform* p = Parent()) {
        _localToWorld = p->_localToWorld * Trs(_localPosition, _localRotation, _localScale);
        _worldRotation = p->_worldRotation * _localRotation;
    } else {
        _localToWorld = Trs(_localPosition, _localRotation, _localScale);
        _worldRotation = _localRotation;
    }
    _dirty = false;
}

// Cleans this transform and its dirty ancestors only; siblings and descendants stay dirty until
// they are needed themselves.
void Transform::Recompute() const {
    if (!_dirty) return;
    const Transform* p = Parent();
    if (!p || !p->_dirty) return RecomputeOne();
    // Dirty ancestors first, from the topmost down, without recursion.
    auto& chain = tChain;
    chain.clear();
    chain.push_back(this);
    // Can stop at the first clean ancestor, as nothing above a clean transform is dirty. With A
    // over B over this one, all dirty, the chain is this, B, A and is worked off backwards.
    for (; p && p->_dirty; p = p->Parent()) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->RecomputeOne();
}

void Transform::SetLocalPosition(const Vector3& p) {
    _localPosition = p;
    MarkDirty();
}
void Transform::SetLocalRotation(const Quaternion& r) {
    // The matrix and the inverse rotations expect a unit quaternion; drift in length would show up
    // as scaling.
    _localRotation = glm::normalize(r);
    MarkDirty();
}
void Transform::SetLocalScale(const Vector3& s) {
    _localScale = s;
    MarkDirty();
}
void Transform::SetLocalPositionAndRotation(const Vector3& p, const Quaternion& r) {
    _localPosition = p;
    _localRotation = glm::normalize(r);
    MarkDirty();
}

Vector3 Transform::LossyScale() const {
    // The product from the root down, in that order (float products depend on it).
    const Transform* p = Parent();
    if (!p) return _localScale;
    if (!p->Parent()) return p->_localScale * _localScale;
    auto& chain = tChain;
    chain.clear();
    for (const Transform* t = this; t; t = t->Parent()) chain.push_back(t);
    Vector3 s = chain.back()->_localScale;
    // The chain runs from this transform to the root. With three entries the product starts at
    // index 2, then takes in 1 and 0.
    for (std::size_t i = chain.size() - 1; i-- > 0;) s = s * chain[i]->_localScale;
    return s;
}
Matrix4 Transform::WorldToLocal() const { return glm::inverse(LocalToWorld()); }

void Transform::SetPosition(const Vector3& p) {
    // Takes the world point into the parent's space; w = 1 makes the parent's translation count.
    // This uses the full matrix, so the parent's scale is undone as well.
    if (const Transform* parent = Parent())
        _localPosition = Vector3(glm::inverse(parent->LocalToWorld()) * Vector4(p, 1.0f));
    else
        _localPosition = p;
    MarkDirty();
}

void Transform::SetRotation(const Quaternion& r) {
    // World rotation is parent times local, so the parent's inverse goes on the left.
    if (const Transform* parent = Parent())
        _localRotation = glm::normalize(glm::inverse(parent->Rotation()) * r);
    else
        _localRotation = glm::normalize(r);
    MarkDirty();
}

void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& r) {
    SetPosition(p);
    SetRotation(r);
}

void Transform::LookAt(const Vector3& worldTarget, const Vector3& up) {
    const Vector3 d = worldTarget - Position();
    // A target within about 1e-6 units gives no usable direction, so the rotation stays as it is.
    if (glm::dot(d, d) > 1e-12f) SetRotation(LookRotation(d, up));
}

Vector3 Transform::TransformPoint(const Vector3& local) const {
    return Vector3(LocalToWorld() * Vector4(local, 1.0f));
}
Vector3 Transform::InverseTransformPoint(const Vector3& world) const {
    return Vector3(WorldToLocal() * Vector4(world, 1.0f));
}
// Applies rotation alone: position and scale play no part, and the vector keeps its length.
Vector3 Transform::InverseTransformDirection(const Vector3& world) const {
    return glm::inverse(Rotation()) * world;
}

Transform* Transform::Parent() const {
    SceneObject* p = GetObject()._parent;
    return p ? p->_transform : nullptr;
}

Transform* Transform::Root() {
    Transform* t = this;
    while (Transform* p = t->Parent()) t = p;
    return t;
}

std::size_t Transform::ChildCount() const { return GetObject()._children.size(); }
Transform* Transform::GetChild(std::size_t index) const {
    auto& ch = GetObject()._children;
    return index < ch.size() ? ch[index]->_transform : nullptr;
}

// Walks down one name per step: "a/b" looks for child a, then for b below it. An empty path gives
// this transform. Among children of equal name the first wins, and a failure further down does not
// go back to try the next.
Transform* Transform::Find(std::string_view path) const {
    const Transform* at = this;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        const Transform* next = nullptr;
        for (auto& ch : at->GetObject()._children)
            if (ch->Name() == name) {
                next = ch->_transform;
                break;
            }
        if (!next) return nullptr;
        at = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Transform*>(at);
}

// A transform counts as a child of itself; SetParent relies on this to refuse an object as its own
// parent.
bool Transform::IsChildOf(const Transform& ancestor) const {
    for (const Transform* t = this; t; t = t->Parent())
        if (t == &ancestor) return true;
    return false;
}

// Searches the owning list from the start, so the cost grows with the number of siblings.
int Transform::SiblingIndex() const {
    const SceneObject& me = GetObject();
    const auto& siblings = me._parent ? me._parent->_children : me._scene->_roots;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == &me) return static_cast<int>(i);
    return -1;
}

// Returns true without touching anything when the parent is already the requested one, and false,
// also with nothing changed, when the move is refused.
bool Transform::SetParent(Transform* parent, bool worldPositionStays) {
    SceneObject& me = GetObject();
    SceneObject* np = parent ? &parent->GetObject() : nullptr;
    if (np == me._parent) return true;
    if (np && (parent->IsChildOf(*this) || !np->IsAlive() || np->_destroying)) {
        Log::Error("cannot make \"{}\" a child of \"{}\": it would contain itself", me.Name(), np->Name());
        return false;
    }
    // World values must be read before the move, while the old parent still determines them.
    const Vector3 wp = Position();
    const Quaternion wr = Rotation();
    const Vector3 ws = LossyScale();

    auto& from = me._parent ? me._parent->_children : me._scene->_roots;
    auto it = std::find_if(from.begin(), from.end(), [&](auto& p) { return p.get() == &me; });
    // Ownership is taken out before the erase, which would otherwise destroy this very object in
    // the middle of the call.
    std::unique_ptr<SceneObject> owned = std::move(*it);
    from.erase(it);
    // An object that becomes a root stays in the scene it was in.
    Scene* scene = np ? np->_scene : me._scene;
    if (np)
        np->_children.push_back(std::move(owned));
    else
        scene->_roots.push_back(std::move(owned));
    me._parent = np;
    me.SetSceneRecursive(scene);
    // The local values are the same but their parent is not, so the cached world values of the
    // whole subtree are out of date.
    MarkDirty();

    if (worldPositionStays) {
        const Vector3 ps = parent ? parent->LossyScale() : Vec3::One;
        // World scale 6 under a parent scale of 2 gives local 3. On an axis where the parent's
        // scale is 0 the world value is taken undivided, which avoids infinities and NaN.
        auto safeDiv = [](float a, float b) { return b != 0.0f ? a / b : a; };
        _localScale = {safeDiv(ws.x, ps.x), safeDiv(ws.y, ps.y), safeDiv(ws.z, ps.z)};
        SetPosition(wp);
        SetRotation(wr);
    }
    // Comes last so that the engine, and whatever it calls, sees the final parent, scene and pose.
    Engine::Require().HierarchyActivityChanged(me);
    return true;
}

}  // namespace tf::engine
