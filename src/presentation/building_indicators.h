#pragma once
#include <vector>

#include "platform/game_api.h"
#include "platform/ui/widgets.h"

namespace tf {

class Building;
class Team;

// The dial over a building: its fill shows the capture points out of the level's dial range, its colour
// a darker shade of the holding team's colour; the label on the same object shows the points as a number,
// "MAX" once they are full.
class PointsCounter : public Component {
public:
    static void Describe(io::TypeBuilder<PointsCounter>& t);
    // What a full dial stands for in a level whose buildings start with these points: the most of them,
    // within 1..maxPoints; maxPoints when none starts above 0. Dials of buildings that start low would
    // barely move against the full 60.
    static int DialRange(const std::vector<int>& startingPoints, int maxPoints);

protected:
    // At creation: the label on the same object and its font size.
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    // Every building has set up its capturing system by now: the level's dial range is taken here.
    void Start() override;

private:
    void Slidering(int point);
    void OnShownChanged(Team& team);
    // The number below the maximum, "MAX" in a smaller font at it.
    void ChangeText(int point);
    Color GetDarkerColor(Color color) const;

    Ref<Building> _building;
    Ref<engine::Image> _image;
    Ref<engine::TextLabel> _value;
    float _initialTextSize = 0.0f;
    int _range = 1;  // points of a full dial, taken at Start
    // Slidering, then ChangeText, on the building's PointsChanged while enabled.
    Connection _pointsChanged;
    Connection _textChanged;
    Connection _shownChanged;
};

// The rope slots over a building: outlined circles for the ropes it can give, filled circles in the
// team's colour for those still at its pick-up socket.
class CircleHandler : public Component {
public:
    static void Describe(io::TypeBuilder<CircleHandler>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;

private:
    void ChangeColor(Team& team);
    void OnEnergyChecked(int value);
    void OnPickUpedRopesChanged();
    static void ChangeAlpha(engine::Image& image, int value);
    // The slot at `index` of `images`, or null (logged) when the scene gave too few.
    engine::Image* Slot(const std::vector<Ref<engine::Image>>& images, int index, const char* field) const;

    Ref<Building> _building;
    std::vector<Ref<engine::Image>> _circles;
    std::vector<Ref<engine::Image>> _circlesWithOutline;
    const int _maxPossibleRopesCounter = 3;
    // On the building's events while enabled, in the order made.
    Connection _energyChecked;
    Connection _teamChanged;
    Connection _pickUpedRopesChanged;
};

}  // namespace tf
