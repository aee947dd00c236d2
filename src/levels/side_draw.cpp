/*
 * Shuffles the starting poses of a level's sides once, when the component wakes. It checks the
 * whole list first, then copies the poses, draws a permutation of the sides and writes the poses
 * back. A list that fails a check therefore leaves the scene as it was.
 */
#include "levels/side_draw.h"

#include <utility>

namespace tf {

void SideDraw::Describe(io::TypeBuilder<SideDraw>& t) {
    t.Field("_sides", &SideDraw::_sides);
    t.Field("_objectsPerSide", &SideDraw::_objectsPerSide);
}

void SideDraw::Awake() {
    const int per = _objectsPerSide;
    const int listed = static_cast<int>(_sides.size());
    // Testing per first keeps the remainder from dividing by zero. An empty list passes, and the
    // loops below then do nothing.
    if (per < 1 || listed % per != 0) {
        Log::Error("SideDraw \"{}\": _sides holds {} objects, not whole sides of _objectsPerSide {}; nothing is drawn",
                   GetObject().Name(), listed, per);
        return;
    }
    for (int i = 0; i < listed; ++i)
        if (!_sides[static_cast<std::size_t>(i)]) {
            Log::Error("SideDraw \"{}\": _sides[{}] is empty; nothing is drawn", GetObject().Name(), i);
            return;
        }
    struct Pose {
        Vector3 position;
        Quaternion rotation;
    };
    // All poses are copied before anything moves; otherwise a later side could read a pose already
    // overwritten.
    std::vector<Pose> poses;
    for (const Ref<SceneObject>& o : _sides)
        poses.push_back({o->GetTransform().LocalPosition(), o->GetTransform().LocalRotation()});
    // Fisher-Yates over whole sides, on the engine's source: the same seed draws the same corners on
    // every build.
    const int count = listed / per;
    std::vector<int> corner(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) corner[static_cast<std::size_t>(i)] = i;
    for (int i = count - 1; i > 0; --i)
        std::swap(corner[static_cast<std::size_t>(i)], corner[static_cast<std::size_t>(Random::Range(0, i + 1))]);
    for (int side = 0; side < count; ++side)
        for (int k = 0; k < per; ++k) {
            // The place k within the side is kept, so a base gets a base's pose. With 3 objects
            // per side, side 0 drawing corner 2 gives its object 1 pose 2 * 3 + 1 = 7.
            const Pose& to = poses[static_cast<std::size_t>(corner[static_cast<std::size_t>(side)] * per + k)];
            _sides[static_cast<std::size_t>(side * per + k)]->GetTransform().SetLocalPositionAndRotation(to.position,
                                                                                                      to.rotation);
        }
}

}  // namespace tf
