/*
 * Ties the scene's navigation components to the navigation world: enabled markers are registered
 * there, and changed settings mark it dirty. Enabling goes through NavMeshWorld::Current, while
 * disabling and changing settings look up an existing world and do nothing to it if there is none.
 */
#include "platform/nav/nav_components.h"

#include "platform/io/registry.h"
#include "platform/nav/nav_world.h"

namespace tf::engine {

namespace {
// Marker and settings hooks also run while an engine tears down; they must not create the world then.
NavMeshWorld* ExistingWorld() {
    Engine* e = Engine::Current();
    return e ? e->TryGet<NavMeshWorld>() : nullptr;
}
}  // namespace

NavMeshBuildSettings NavMeshSettings::BuildSettings() const {
    return {.agentRadius = _agentRadius,
            .agentHeight = _agentHeight,
            .maxClimb = _maxClimb,
            .maxSlope = _maxSlope,
            .cellSize = _cellSize,
            .cellHeight = _cellHeight};
}

// Nothing is checked here: NavMeshBuildSettings::Validate refuses bad values when a mesh is built.
// The fields are written before the world is marked dirty, so a rebuild reads the new ones.
void NavMeshSettings::SetBuildSettings(const NavMeshBuildSettings& s) {
    _agentRadius = s.agentRadius;
    _agentHeight = s.agentHeight;
    _maxClimb = s.maxClimb;
    _maxSlope = s.maxSlope;
    _cellSize = s.cellSize;
    _cellHeight = s.cellHeight;
    if (NavMeshWorld* w = ExistingWorld()) w->MarkDirty();
}

void NavMeshSettings::Describe(io::TypeBuilder<NavMeshSettings>& t) {
    t.Field("_agentRadius", &NavMeshSettings::_agentRadius).Positive();
    t.Field("_agentHeight", &NavMeshSettings::_agentHeight).Positive();
    t.Field("_maxClimb", &NavMeshSettings::_maxClimb).Min(0.0);
    // Stays below the 90 degrees that Validate refuses.
    t.Field("_maxSlope", &NavMeshSettings::_maxSlope).Range(0.0, 89.0);
    t.Field("_cellSize", &NavMeshSettings::_cellSize).Range(0.05, 5.0);
    t.Field("_cellHeight", &NavMeshSettings::_cellHeight).Range(0.02, 5.0);
}

void NavMeshSettings::OnEnable() {
    NavMeshWorld::Current().MarkDirty();
}

void NavMeshSettings::OnDisable() {
    if (NavMeshWorld* w = ExistingWorld()) w->MarkDirty();
}

void NavMeshMarker::OnEnable() {
    NavMeshWorld::Current().AddMarker(*this);
}

void NavMeshMarker::OnDisable() {
    if (NavMeshWorld* w = ExistingWorld()) w->RemoveMarker(*this);
}

}  // namespace tf::engine
