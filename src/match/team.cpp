#include "match/team.h"

#include <algorithm>

#include "carrying/rope_handler.h"

namespace tf {

namespace {
float ClampPoints(float points) { return std::clamp(points, Team::kMinPoints, Team::kMaxPoints); }
}  // namespace

std::shared_ptr<engine::Material> Team::StickmanMaterial() const {
    if (auto* mesh = _stickmanMesh.Get()) return mesh->GetSharedMaterial();
    return nullptr;
}

void Team::TakePoints(int amount, int& points) {
    points = amount;
    if (_points - static_cast<float>(amount) <= 0.0f) points = static_cast<int>(_points);  // toward zero
    _points = ClampPoints(_points - static_cast<float>(points));
}

void Team::AddPoints(int amount) { _points = ClampPoints(_points + static_cast<float>(amount)); }

void Team::ChangePoints(int amount) { _points = ClampPoints(_points + static_cast<float>(amount)); }

void Team::OnBuildingCaptured(Team& teamThatCapture, int /*value*/) {
    if (_points <= kLosingPoints) OnTeamLost(teamThatCapture);
}

void Team::OnTeamLost(Team& teamThatCapture) {
    Lost.Invoke(*this);

    // Every figure of this id changes through its own Team, also one whose carrier refers to this very
    // object: its own Team is what its tree and its body go by, and left behind, the figure would take
    // its new side's buildings for enemies and walk for ever into sockets that refuse its rope.
    for (RopeHandler* handler : FindObjectsOfType<RopeHandler>()) {
        Team* referred = handler->Team();
        if (!referred || referred->TeamId() != _teamId) continue;
        Team* own = handler->GetComponent<Team>();
        if (own && own != this) own->ChangeTeamData(teamThatCapture);
    }

    ChangeTeamData(teamThatCapture);
}

void Team::ChangeTeamData(Team& teamThatCapture) {
    const tf::TeamId previousId = _teamId;
    _color = teamThatCapture._color;
    _teamId = teamThatCapture._teamId;
    _points = teamThatCapture._points;

    // The player's figure keeps its body colour when it changes sides. A capturer without a body has no
    // material to give: the body keeps its own rather than going blank.
    if (previousId != tf::TeamId::First) {
        auto* mesh = _stickmanMesh.Get();
        auto material = teamThatCapture.StickmanMaterial();
        if (mesh && material) mesh->SetSharedMaterial(std::move(material));
    }
    DataChanged.Invoke(*this);
}

void Team::Describe(io::TypeBuilder<Team>& t) {
    t.Field("_color", &Team::_color);
    t.Field("_teamId", &Team::_teamId);
    t.Field("_stickmanMesh", &Team::_stickmanMesh);
}

}  // namespace tf
