#pragma once
#include "platform/game_api.h"

namespace tf {

class Player;

// Shows the way to the tutorial's current arrow while that arrow is off the screen: its object stands
// beside the player's figure, turned toward the arrow, and `_pointer` (the arrow a player sees) is shown
// only then. The current arrow is the first tutorial arrow shown, in scene order, so a level lists its
// steps before its lasting hints.
class OffScreenArrow : public Component {
public:
    // True when `world` lies behind the main camera or outside its picture less `margin` (a fraction of
    // each half of the screen) on every side; false without a main camera.
    static bool IsOffScreen(Vector3 world, float margin);
    bool IsPointing() const { return _pointer && _pointer->GetObject().ActiveSelf(); }

    static void Describe(io::TypeBuilder<OffScreenArrow>& t);

protected:
    // After the camera rig has followed the figure in Update.
    void LateUpdate() override;

private:
    Ref<Player> _player;
    Ref<Transform> _pointer;
    float _distance = 1.5f;      // units from the figure's middle, on the ground
    float _screenMargin = 0.15f;  // of each half of the screen: a target this close to an edge is missed
};

}  // namespace tf
