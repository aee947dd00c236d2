#include "platform/nav/nav_world.h"

#include <algorithm>

#include "platform/nav/nav_cache.h"
#include "platform/core/scene_manager.h"
#include "platform/nav/nav_components.h"
#include "platform/nav/nav_mesh_agent.h"
#include "platform/physics/collider.h"

namespace tf::engine {

namespace {
template <class T>
void Erase(std::vector<Ref<T>>& list, T& item) {
    std::erase_if(list, [&](const Ref<T>& r) { return !r || r.Get() == &item; });
}

// Whether two shapes differ by `tolerance` or more anywhere on their surface (near enough: centres, sizes
// and how far the rotation swings the farthest point).
bool ShapeMoved(const ColliderShape& a, const ColliderShape& b, float tolerance) {
    if (a.kind != b.kind) return true;
    const float reach = glm::length(a.halfExtents) + a.radius + a.halfHeight;
    // For a small turn by angle t, |qa - qb| is about t / 2 (q and -q are the same rotation).
    const glm::vec4 qa(a.rotation.x, a.rotation.y, a.rotation.z, a.rotation.w),
        qb(b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w);
    const float swing = 2.0f * reach * std::min(glm::length(qa - qb), glm::length(qa + qb));
    const Vector3 dh = glm::abs(a.halfExtents - b.halfExtents);
    return glm::distance(a.center, b.center) >= tolerance || std::max({dh.x, dh.y, dh.z}) >= tolerance ||
           std::abs(a.radius - b.radius) >= tolerance || std::abs(a.halfHeight - b.halfHeight) >= tolerance ||
           swing >= tolerance;
}
}  // namespace

void NavMeshWorld::AddMarker(NavMeshMarker& m) {
    _markers.emplace_back(&m);
    _dirty = true;
}

void NavMeshWorld::RemoveMarker(NavMeshMarker& m) {
    Erase(_markers, m);
    _dirty = true;
}

void NavMeshWorld::AddAgent(NavMeshAgent& a) {
    _agents.emplace_back(&a);
}

void NavMeshWorld::RemoveAgent(NavMeshAgent& a) {
    Erase(_agents, a);
}

bool NavMeshWorld::UsedChanged() {
    const float tolerance = 0.5f * _builtWith.cellSize;
    for (Used& u : _used) {
        const Collider* c = u.collider.Get();
        if (!c) return u.included;
        if ((c->IsLive() && !c->IsTrigger()) != u.included) return true;
        if (!u.included) continue;
        const std::uint32_t tv = c->GetTransform().ChangeVersion(), sv = c->SettingsVersion();
        if (tv == u.transformVersion && sv == u.settingsVersion) continue;
        if (ShapeMoved(c->WorldShape(), u.built, tolerance)) return true;
        u.transformVersion = tv;
        u.settingsVersion = sv;
    }
    return false;
}

const NavMesh& NavMeshWorld::Mesh() {
    if (_dirty || !_mesh) {
        Rebuild();
        return *_mesh;
    }
    // Nothing watched has changed: every used collider is as it was at the last check. A marker gone
    // without its hooks (a scene torn down) took its colliders with it.
    const std::uint64_t now = Transform::WatchedChanges();
    if (now == _checkedAt && MarkersLive()) return *_mesh;
    if (UsedChanged())
        Rebuild();
    else
        _checkedAt = now;
    return *_mesh;
}

bool NavMeshWorld::MarkersLive() {
    // Every destruction grows the engine's scene version: while it stands, the markers found live are.
    const Engine* engine = Engine::Current();
    const std::uint64_t scene = engine ? engine->SceneVersion() : 0;
    if (engine && engine == _markersEngine && scene == _markersLiveAt) return true;
    if (!std::all_of(_markers.begin(), _markers.end(), [](const auto& m) { return !!m; })) return false;
    _markersEngine = engine;
    _markersLiveAt = scene;
    return true;
}

void NavMeshWorld::Unwatch() {
    for (Used& u : _used)
        if (Transform* t = u.transform.Get()) t->Unwatch();
    _used.clear();
}

void NavMeshWorld::Rebuild() {
    _dirty = false;
    ++_builds;
    Unwatch();
    std::erase_if(_markers, [](const Ref<NavMeshMarker>& m) { return !m; });

    // Marked solid colliders, each counted under its nearest marker, in collider index order so that the
    // build does not depend on which marker woke first. Those switched off or triggers are watched too:
    // switching them on or solid changes the mesh.
    struct Entry {
        int index;
        Collider* collider;
        NavMeshMarker::Kind kind;
        bool included;
    };
    std::vector<Entry> entries;
    for (const Ref<NavMeshMarker>& ref : _markers) {
        NavMeshMarker* m = ref.Get();
        if (!m->IsLive()) continue;
        bool any = false;
        for (Collider* c : m->GetObject().GetComponentsInChildren<Collider>(true)) {
            if (c->GetObject().GetComponentInParent<NavMeshMarker>() != m) continue;
            const bool included = c->IsLive() && !c->IsTrigger();
            entries.push_back({c->Index(), c, m->MarkerKind(), included});
            any |= included;
        }
        if (!any)
            Log::Warning("{} on \"{}\" marks no solid collider for the navigation mesh", m->TypeName(),
                         m->GetObject().Name());
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.index < b.index; });
    std::vector<ColliderShape> walkables, obstacles;
    for (const Entry& e : entries) {
        Transform& t = e.collider->GetTransform();
        t.Watch();
        Used u{e.collider,
               &t,
               {},
               e.included,
               e.collider->GetTransform().ChangeVersion(),
               e.collider->SettingsVersion()};
        if (e.included) {
            u.built = e.collider->WorldShape();
            (e.kind == NavMeshMarker::Kind::Walkable ? walkables : obstacles).push_back(u.built);
        }
        _used.push_back(std::move(u));
    }
    _checkedAt = Transform::WatchedChanges();

    const NavMeshSettings* settings = FindObjectOfType<NavMeshSettings>();
    _builtWith = settings ? settings->BuildSettings() : NavMeshBuildSettings{};
    try {
        // Through the process's cache: the next match of the level, on this thread or another, loads the
        // same colliders and need not voxelise them again.
        std::optional<NavMeshFileSlot> file;
        if (_files) {
            const Engine* engine = Engine::Current();
            const std::string scene = engine ? SceneManager::ActiveScene().Name() : std::string();
            file = NavMeshFileSlot{_files->folder / NavMeshFile::FileName(scene), _files->writable};
        }
        _mesh = NavMesh::Build(_builtWith, walkables, obstacles, NavMeshCache::Shared(), file ? &*file : nullptr);
    } catch (const NavMeshError& e) {
        Log::Error(
            "{}{}", e.what(),
            settings ? fmt::format(" (settings on \"{}\")", settings->GetObject().Name()) : std::string());
        _mesh = NavMesh::Build({}, {}, {});
    }
    // Agents standing on the old mesh move to the new one at once, so that no one reads a stale path.
    for (std::size_t i = 0; i < _agents.size(); ++i)
        if (NavMeshAgent* a = _agents[i].Get(); a && a->IsLive() && a->IsOnNavMesh())
            a->Place(*this, NavMeshAgent::Placement::Lenient);
}

void NavMeshWorld::AfterRoutines(float dt) {
    if (_agents.empty() || dt <= 0.0f) return;
    // Agents enabled or removed by a step's side effects join or leave from the next frame.
    const std::size_t n = _agents.size();
    for (std::size_t i = 0; i < n && i < _agents.size(); ++i)
        if (NavMeshAgent* a = _agents[i].Get(); a && a->IsLive()) a->Step(*this, dt);
    std::erase_if(_agents, [](const Ref<NavMeshAgent>& a) { return !a; });
}

}  // namespace tf::engine
