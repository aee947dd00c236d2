#include "presentation/building_indicators.h"

#include <algorithm>
#include <string>

#include <glm/gtx/color_space.hpp>

#include "match/building.h"
#include "match/team.h"

namespace tf {

void PointsCounter::Describe(io::TypeBuilder<PointsCounter>& t) {
    t.Field("_building", &PointsCounter::_building);
    t.Field("_image", &PointsCounter::_image);
}

void PointsCounter::Awake() {
    _value = GetComponent<engine::TextLabel>();
    if (_value) _initialTextSize = _value->FontSize();
}

void PointsCounter::OnEnable() {
    if (!_building) return;
    _pointsChanged = _building->CapturingSystem().PointsChanged.Connect<&PointsCounter::Slidering>(this);
    _textChanged = _building->CapturingSystem().PointsChanged.Connect<&PointsCounter::ChangeText>(this);
    _shownChanged = _building->Shown().Changed.Connect<&PointsCounter::OnShownChanged>(this);
}

void PointsCounter::OnDisable() {
    _pointsChanged.Disconnect();
    _textChanged.Disconnect();
    _shownChanged.Disconnect();
}

void PointsCounter::OnShownChanged(Team& /*team*/) {
    if (_building) Slidering(_building->TotalPoints());
}

void PointsCounter::Start() {
    if (!_building) return;
    std::vector<int> starts;
    for (const Building* b : FindObjectsOfType<Building>()) starts.push_back(b->InitialPoints());
    _range = DialRange(starts, _building->CapturingSystem().MaxPoints());
    Slidering(_building->TotalPoints());
    ChangeText(_building->TotalPoints());
}

int PointsCounter::DialRange(const std::vector<int>& startingPoints, int maxPoints) {
    int most = 0;
    for (int p : startingPoints) most = std::max(most, p);
    return most <= 0 ? maxPoints : std::min(most, maxPoints);
}

void PointsCounter::Slidering(int point) {
    if (!_image || !_building) return;
    // The holder shown at this moment: a capture shows the old shade at empty, then the new one at 1
    // (or, while a change back waits out its hold, the shade still shown).
    _image->SetColor(GetDarkerColor(Color(_building->Shown().ShownColor())));
    // Points above the range (a building that grew past the level's strongest start) show a full dial.
    _image->SetFillAmount(static_cast<float>(point) / static_cast<float>(_range));
}

void PointsCounter::ChangeText(int point) {
    if (!_value || !_building) return;
    if (point < _building->CapturingSystem().MaxPoints()) {
        _value->SetFontSize(_initialTextSize);
        _value->SetText(std::to_string(point));
        return;
    }
    // Three letters in the space of two digits: smaller, once.
    if (_value->FontSize() == _initialTextSize) _value->SetFontSize(_initialTextSize / 1.6f);
    _value->SetText("MAX");
}

Color PointsCounter::GetDarkerColor(Color color) const {
    glm::vec3 hsv = glm::hsvColor(glm::vec3(color.r, color.g, color.b));  // hue in degrees, value 0..1
    hsv.z /= 1.2f;
    const tf::TeamId id = _building ? _building->Shown().ShownTeamId() : tf::TeamId::Netural;
    if (id == tf::TeamId::Second) hsv.z /= 1.4f;
    if (id == tf::TeamId::Third) hsv.z /= 1.3f;
    const glm::vec3 rgb = glm::rgbColor(hsv);
    return Color(rgb.r, rgb.g, rgb.b, 1.0f);
}

void CircleHandler::Describe(io::TypeBuilder<CircleHandler>& t) {
    t.Field("_building", &CircleHandler::_building);
    t.Field("_circles", &CircleHandler::_circles);
    t.Field("_circlesWithOutline", &CircleHandler::_circlesWithOutline);
}

void CircleHandler::OnEnable() {
    if (!_building) return;
    _energyChecked = _building->EnergyChecked.Connect<&CircleHandler::OnEnergyChecked>(this);
    _teamChanged = _building->Shown().Changed.Connect<&CircleHandler::ChangeColor>(this);
    _pickUpedRopesChanged =
        _building->PickUpedRopesChanged.Connect<&CircleHandler::OnPickUpedRopesChanged>(this);
}

void CircleHandler::OnDisable() {
    _energyChecked.Disconnect();
    _teamChanged.Disconnect();
    _pickUpedRopesChanged.Disconnect();
}

void CircleHandler::Start() {
    if (!_building) return;
    if (Team* team = _building->Shown().ShownTeam()) ChangeColor(*team);
}

void CircleHandler::ChangeColor(Team& team) {
    // Alpha included: after a change of hands every filled circle shows until the rope count changes.
    for (const Ref<engine::Image>& circle : _circles)
        if (circle) circle->SetColor(Color(team.Color()));
}

engine::Image* CircleHandler::Slot(const std::vector<Ref<engine::Image>>& images, int index, const char* field) const {
    // The sign is tested before the cast, since a negative index would turn into a huge one. A
    // slot that exists but is unset gives null without a log line.
    if (index >= 0 && index < static_cast<int>(images.size())) return images[static_cast<std::size_t>(index)].Get();
    Log::Error("CircleHandler \"{}\": {} has no slot {} (it holds {})", GetObject().Name(), field, index,
               images.size());
    return nullptr;
}

void CircleHandler::OnEnergyChecked(int value) {
    const int count = static_cast<int>(_circlesWithOutline.size());
    if (value == _maxPossibleRopesCounter) {
        for (const Ref<engine::Image>& outline : _circlesWithOutline)
            if (outline) outline->GetObject().SetActive(true);
        return;
    }
    // Slot 0 is left to the scene here; only the one below is switched off.
    for (int i = 1; i < count && i < value; ++i)
        if (engine::Image* outline = Slot(_circlesWithOutline, i, "_circlesWithOutline"))
            outline->GetObject().SetActive(true);
    // With three outlines, 2 switches off slot 0, 1 switches off slot 1 and 0 switches off slot 2.
    // A value of 4 gives index -1, which Slot logs and answers with null.
    if (engine::Image* outline = Slot(_circlesWithOutline, count - 1 - value, "_circlesWithOutline"))
        outline->GetObject().SetActive(false);
}

void CircleHandler::OnPickUpedRopesChanged() {
    if (!_building) return;
    const int taken = _building->PickUpedRopesCount();
    const int max = _building->MaxPickUpedRopes();
    if (taken == 0) {
        for (const Ref<engine::Image>& circle : _circles)
            if (circle) ChangeAlpha(*circle, 1);
        return;
    }
    // The count moves by one at a time: only the circles at and just past the boundary need to change.
    for (int j = 1; j <= max; ++j) {
        // Skips each j below the count. With max 3 and 2 taken, j = 1 is skipped and slot 2 keeps
        // its alpha, j = 2 hides slot 1 and j = 3 shows slot 0. This relies on slot 2 having been
        // hidden when the count was 1.
        if (taken != j && !(taken < j)) continue;
        if (engine::Image* circle = Slot(_circles, max - j, "_circles")) ChangeAlpha(*circle, taken < j ? 1 : 0);
    }
}

void CircleHandler::ChangeAlpha(engine::Image& image, int value) {
    Color c = image.GetColor();
    c.a = static_cast<float>(value);
    image.SetColor(c);
}

}  // namespace tf
