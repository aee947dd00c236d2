/*
 * Makes a rope in two steps joined by a cached rope and carrier. Spawn instantiates and dresses
 * the rope, and AttachRope, meant for the moment its plug has reached the hand, fixes the start
 * and passes the rope on. A second Spawn in between redirects AttachRope to the newer pair.
 */
#include "ropes/rope_spawner.h"

#include "carrying/rope_handler.h"
#include "match/building.h"
#include "match/team.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"
#include "ropes/rope.h"

namespace tf {

void RopeSpawner::Describe(io::TypeBuilder<RopeSpawner>& t) {
    t.Field("_ropeTemplate", &RopeSpawner::_ropeTemplate);
    t.Field("_startPoint", &RopeSpawner::_startPoint);
    t.Field("_ropePoint", &RopeSpawner::_ropePoint);
    t.Field("_building", &RopeSpawner::_building);
}

void RopeSpawner::Start() {
    if (_ropePoint) _ropePoint->SetPosition(GetTransform().Position());
}

Rope* RopeSpawner::Spawn(RopeHandler& handler) {
    if (!_ropePoint || !_ropeTemplate) {
        Log::Error("RopeSpawner on \"{}\": no {}, no rope made", GetObject().Name(),
                   _ropePoint ? "rope template" : "rope point");
        return nullptr;
    }
    Rope* rope = Instantiate(_ropeTemplate, _ropePoint.Get());
    if (!rope) {
        Log::Error("RopeSpawner on \"{}\": template \"{}\" made no Rope", GetObject().Name(),
                   _ropeTemplate.Asset()->Name());
        return nullptr;
    }
    if (Plug* plug = rope->Plug()) plug->GetTransform().SetPosition(GetTransform().Position());
    _cachedRope = rope;
    _cachedRopeHandler = &handler;
    ChangeColor(*rope, handler);
    rope->SetTeamId(handler.Team());
    rope->SetBuilding(_building);
    return rope;
}

// Without a team the template's colour stays; cable and plug are tinted independently, so a
// missing renderer on one does not keep the other from its colour.
void RopeSpawner::ChangeColor(Rope& rope, RopeHandler& handler) {
    const Team* team = handler.Team();
    if (!team) return;
    const Color color = team->Color();
    if (engine::MeshRenderer* renderer = rope.Renderer())
        if (auto material = renderer->GetMaterial()) material->SetColor(color);
    if (Plug* plug = rope.Plug())
        if (engine::MeshRenderer* renderer = plug->MeshRenderer())
            if (auto material = renderer->GetMaterial()) material->SetColor(color);
}

void RopeSpawner::AttachRope() {
    Rope* rope = _cachedRope.Get();
    RopeHandler* handler = _cachedRopeHandler.Get();
    // Either may have been destroyed while the plug was flying; then nothing is moved or handed
    // over.
    if (!rope || !handler) return;
    if (_startPoint) {
        // Moved before the start is reparented: the parenting keeps the world pose, so a start
        // point under the rope has to travel with it first.
        rope->GetTransform().SetPosition(_startPoint->Position());
        if (Transform* start = rope->StartPoint()) start->SetParent(_startPoint.Get(), true);
    }
    handler->TakeRope(rope);
}

}  // namespace tf
