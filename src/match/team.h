#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/game_api.h"
#include "platform/render/material.h"
#include "platform/render/renderer.h"

namespace tf {

// Who a team is. Teams are compared by id almost everywhere; the objects matter only where a capture
// reports to the very team a building holds, and in elimination.
enum class TeamId : std::int32_t { First = 0, Second = 1, Third = 2, Fourth = 3, Netural = 4 };

// One side of a match: an identity, a colour and a running points total. Also sits on a figure's object,
// next to the figure's body mesh.
class Team : public Component {
public:
    static constexpr float kMinPoints = 0.0f;
    static constexpr float kMaxPoints = 500.0f;
    // Eliminated when a building is captured from the team while its points are at most this.
    static constexpr float kLosingPoints = 2.0f;

    float Points() const { return _points; }
    tf::TeamId TeamId() const { return _teamId; }
    Color32 Color() const { return _color; }
    // The body's material (null when the team has no body mesh).
    std::shared_ptr<engine::Material> StickmanMaterial() const;

    // No clamping: the registry writes the summed points of the team's buildings here.
    void SetPoint(int amount) { _points = static_cast<float>(amount); }
    // The same for a fractional total.
    void SetPoint(float amount) { _points = amount; }
    // Takes up to `amount`, never more than the team has; `points` reports what was taken.
    void TakePoints(int amount, int& points);
    void AddPoints(int amount);
    void ChangePoints(int amount);
    void SetTotalAmount(int totalAmount) { _totalAmount = totalAmount; }
    int TotalAmount() const { return _totalAmount; }

    // Told by a building's capturing system when its points reach 0, before the building changes hands.
    // `value` (the energy that completed the capture) is not used.
    void OnBuildingCaptured(Team& teamThatCapture, int value);
    // One-way: this team becomes a copy of the capturer's identity, colour and points.
    void ChangeTeamData(Team& teamThatCapture);

    // Declared for observers of the points; nothing raises it.
    Event<Team> PointsChanged;
    // Raised once per elimination, while the team still has its old data.
    Event<Team, Team&> Lost;
    // After ChangeTeamData: the team now bears another's identity and colour.
    Event<Team, Team&> DataChanged;

    static void Describe(io::TypeBuilder<Team>& t);

private:
    void OnTeamLost(Team& teamThatCapture);

    Color32 _color;
    tf::TeamId _teamId = tf::TeamId::First;
    Ref<engine::SkinnedMeshRenderer> _stickmanMesh;
    int _totalAmount = 0;
    float _points = 0.0f;
};

}  // namespace tf

namespace tf::engine::io {
template <>
struct EnumInfo<tf::TeamId> {
    static constexpr std::array<std::pair<std::string_view, tf::TeamId>, 5> kValues{{
        {"First", tf::TeamId::First},
        {"Second", tf::TeamId::Second},
        {"Third", tf::TeamId::Third},
        {"Fourth", tf::TeamId::Fourth},
        {"Netural", tf::TeamId::Netural},
    }};
};
}  // namespace tf::engine::io
