#include "platform/rope/solver.h"

#include <array>

#include "platform/physics/collider.h"
#include "platform/rope/shapes.h"

namespace tf::engine {

using rope::Finite;
using rope::SameShape;

void RopeSolver::GatherShapes() {
    // The last step's shapes are kept for CompareShapes, and for the lanes that can stay as they are.
    _lastShapes.swap(_shapes);
    _shapes.clear();
    _shapeKept.clear();
    Engine* engine = Engine::Current();
    const ColliderRegistry* registry = engine ? engine->TryGet<ColliderRegistry>() : nullptr;
    if (!registry) return;
    registry->ForEachLive([this](Collider& c) {
        if (c.IsTrigger()) return;
        const auto index = static_cast<std::size_t>(c.Index());
        if (index >= _shapeMemo.size()) _shapeMemo.resize(index + 1);
        ShapeMemo& memo = _shapeMemo[index];
        const std::uint32_t tv = c.GetTransform().ChangeVersion(), sv = c.SettingsVersion();
        if (memo.transformVersion == tv && memo.settingsVersion == sv) {
            if (memo.finite) {
                _shapes.push_back(memo.shape);
                _shapeKept.push_back(1);
            }
            return;
        }
        const ColliderShape cs = c.WorldShape();
        Shape s{};
        s.kind = cs.kind;
        s.center = cs.center;
        s.radius = cs.radius;
        s.halfHeight = cs.halfHeight;
        s.half = cs.halfExtents;
        s.ax = cs.rotation * Vec3::Right;
        s.ay = cs.rotation * Vec3::Up;
        s.az = cs.rotation * Vec3::Forward;
        s.axis = s.ay;
        Vector3 ext;
        switch (cs.kind) {
            case ColliderShape::Kind::Sphere: ext = Vector3{cs.radius}; break;
            case ColliderShape::Kind::Capsule: ext = glm::abs(s.axis) * cs.halfHeight + Vector3{cs.radius}; break;
            case ColliderShape::Kind::Box:
                ext = glm::abs(s.ax) * s.half.x + glm::abs(s.ay) * s.half.y + glm::abs(s.az) * s.half.z;
                break;
        }
        s.lo = s.center - ext;
        s.hi = s.center + ext;
        s.collider = c.Index();
        memo = {tv, sv, Finite(s.lo) && Finite(s.hi), s};
        if (memo.finite) {
            _shapes.push_back(s);
            _shapeKept.push_back(0);
        }
    });
    // Broadcast once per step rather than in every call of the contact lanes, eight times a step.
    // A shape read from its memo in the same place as in the last step has its lanes and bounds there.
    auto same = [this](std::size_t i) {
        return _shapeKept[i] && i < _lastShapes.size() && _lastShapes[i].collider == _shapes[i].collider;
    };
    _shapeLanes.resize(_shapes.size() * kLaneFloats);
    for (std::size_t i = 0; i < _shapes.size(); ++i) {
        if (same(i)) continue;
        const Shape& s = _shapes[i];
        float* out = &_shapeLanes[i * kLaneFloats];
        const bool box = s.kind != ColliderShape::Kind::Capsule;
        const std::array<float, kLaneConsts> v = box ? std::array<float, kLaneConsts>{s.center.x, s.center.y, s.center.z, s.ax.x,
                                                                          s.ax.y,     s.ax.z,     s.ay.x,     s.ay.y,
                                                                          s.ay.z,     s.az.x,     s.az.y,     s.az.z,
                                                                          s.half.x,   s.half.y,   s.half.z,   -s.half.x,
                                                                          -s.half.y,  -s.half.z}
                                         : std::array<float, kLaneConsts>{s.center.x, s.center.y, s.center.z,
                                                                          s.axis.x,   s.axis.y,   s.axis.z,
                                                                          s.halfHeight, -s.halfHeight, s.radius};
        for (float f : v)
            for (int j = 0; j < 4; ++j) *out++ = f;
    }
    // The shapes' bounds four at a time, each block its lo x, y, z and hi x, y, z; empty bounds pad the last.
    _shapeBounds.resize((_shapes.size() + 3) / 4 * 24);
    for (std::size_t i = 0; i < _shapeBounds.size() / 24 * 4; ++i) {
        if (i < _shapes.size() && same(i)) continue;
        float* block = &_shapeBounds[i / 4 * 24 + i % 4];
        const bool real = i < _shapes.size();
        for (int a = 0; a < 3; ++a) {
            block[4 * a] = real ? _shapes[i].lo[a] : INFINITY;
            block[4 * (a + 3)] = real ? _shapes[i].hi[a] : -INFINITY;
        }
    }
}


// Since the shapes come in collider order, a merge tells what changed since the last step.
void RopeSolver::CompareShapes() {
    _changedShapes.clear();
    _goneColliders.clear();
    std::size_t j = 0;
    for (std::size_t i = 0; i < _shapes.size(); ++i) {
        const int c = _shapes[i].collider;
        while (j < _lastShapes.size() && _lastShapes[j].collider < c)
            _goneColliders.push_back(_lastShapes[j++].collider);
        if (j < _lastShapes.size() && _lastShapes[j].collider == c) {
            // A shape from its collider's memo is what the collider gave in the last step.
            if (!_shapeKept[i] && !SameShape(_lastShapes[j], _shapes[i])) _changedShapes.push_back(i);
            ++j;
        } else {
            _changedShapes.push_back(i);
        }
    }
    for (; j < _lastShapes.size(); ++j) _goneColliders.push_back(_lastShapes[j].collider);
}


}  // namespace tf::engine
