#include "platform/nav/nav_world.h"

#include <algorithm>

#include "platform/nav/nav_components.h"
#include "platform/nav/nav_mesh_agent.h"
#include "platform/physics/collider.h"

namespace tf::engine {

namespace {
template <class T>
void Erase(std::vector<Ref<T>>& list, T& item) {
    std::erase_if(list, [&](const Ref<T>& r) { return !r || r.Get() == &item; });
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

void NavMeshWorld::AddAgent(NavMeshAgent& a) { _agents.emplace_back(&a); }

void NavMeshWorld::RemoveAgent(NavMeshAgent& a) { Erase(_agents, a); }

bool NavMeshWorld::UsedChanged() const {
    for (const Used& u : _used) {
        const Collider* c = u.collider.Get();
        if (!c || !c->IsLive() || c->GetTransform().ChangeVersion() != u.transformVersion ||
            c->SettingsVersion() != u.settingsVersion)
            return true;
    }
    return false;
}

const NavMesh& NavMeshWorld::Mesh() {
    if (_dirty || !_mesh || UsedChanged()) Rebuild();
    return *_mesh;
}

void NavMeshWorld::Rebuild() {
    _dirty = false;
    ++_builds;
    _used.clear();
    std::erase_if(_markers, [](const Ref<NavMeshMarker>& m) { return !m; });

    // Marked solid colliders, each counted under its nearest marker, in collider index order so that the
    // build does not depend on which marker woke first.
    struct Entry {
        int index;
        Collider* collider;
        NavMeshMarker::Kind kind;
    };
    std::vector<Entry> entries;
    for (const Ref<NavMeshMarker>& ref : _markers) {
        NavMeshMarker* m = ref.Get();
        if (!m->IsLive()) continue;
        bool any = false;
        for (Collider* c : m->GetObject().GetComponentsInChildren<Collider>()) {
            if (!c->IsLive() || c->IsTrigger() || c->GetObject().GetComponentInParent<NavMeshMarker>() != m) continue;
            entries.push_back({c->Index(), c, m->MarkerKind()});
            any = true;
        }
        if (!any)
            Log::Warning("{} on \"{}\" marks no solid collider for the navigation mesh", m->TypeName(),
                         m->GetObject().Name());
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
    std::vector<ColliderShape> walkables, obstacles;
    for (const Entry& e : entries) {
        (e.kind == NavMeshMarker::Kind::Walkable ? walkables : obstacles).push_back(e.collider->WorldShape());
        _used.push_back({e.collider, e.collider->GetTransform().ChangeVersion(), e.collider->SettingsVersion()});
    }

    const NavMeshSettings* settings = FindObjectOfType<NavMeshSettings>();
    _builtWith = settings ? settings->BuildSettings() : NavMeshBuildSettings{};
    try {
        _mesh = NavMesh::Build(_builtWith, walkables, obstacles);
    } catch (const NavMeshError& e) {
        Log::Error("{}{}", e.what(),
                   settings ? fmt::format(" (settings on \"{}\")", settings->GetObject().Name()) : std::string());
        _mesh = NavMesh::Build({}, {}, {});
    }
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
