#pragma once
#include <vector>

#include "platform/game_api.h"

namespace tf {

// Draws, from the seeded random source, which of a level's sides starts where. `_sides` lists the
// sides' objects side by side, `_objectsPerSide` each (a base, then its figures); the sides' poses
// (local position and rotation, object by object) are shuffled among them when the level is created.
// Corners that are alike by design are not alike to the last bit of their floats (one on an axis, the
// others rotated), and the same corner would get the same edge in every match; drawn, each side gets
// each corner equally often. List it before the sides in the file, so that it runs first.
class SideDraw : public Component {
public:
    static void Describe(io::TypeBuilder<SideDraw>& t);

protected:
    // At creation, before the sides' own creation (file order): every listed object exists with its
    // file pose; nothing has asked the navigation mesh or the physics world yet.
    void Awake() override;

private:
    std::vector<Ref<SceneObject>> _sides;
    int _objectsPerSide = 1;
};

}  // namespace tf
