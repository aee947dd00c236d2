#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/core/math.h"

namespace tf::desktop {

struct Vertex {
    engine::Vector3 position;
    engine::Vector3 normal;
    engine::Vector2 uv;
};

// Triangles in an object's local space (left-handed, y up, +z forward).
struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;

    void Append(const MeshData& other);
    bool Empty() const { return indices.empty(); }
};

// What a part of a named mesh is coloured with: the renderer's material, or a fixed colour of the model.
enum class PartTint { Material, Fixed };

// One piece of a named mesh. A part marked `eyes` closes with the first blend-shape weight (0 open, 100 shut).
// A part that is not `lit` shows its colour at full strength from every side (markers on the ground).
struct MeshPart {
    MeshData data;
    PartTint tint = PartTint::Material;
    engine::Color color = engine::Color::White();
    bool eyes = false;
    bool lit = true;
};

// Sizes the scene gives a mesh: a box or sphere collider on the same object.
struct MeshHints {
    bool hasBox = false;
    engine::Vector3 boxSize{1.0f};
    engine::Vector3 boxCenter{0.0f};
    bool hasSphere = false;
    float sphereRadius = 0.5f;
    engine::Vector3 sphereCenter{0.0f};
};

// The game's meshes by the names scene files give them. An unknown name becomes the object's collider
// shape (a box or sphere) or a unit cube, so that new pieces of a level show up before they have a model.
std::vector<MeshPart> BuildNamedMesh(std::string_view name, const MeshHints& hints);
// The colour a mesh is drawn in when its renderer has no material.
engine::Color DefaultMeshColor(std::string_view name);

// Primitives.
MeshData Box(const engine::Vector3& size, const engine::Vector3& center = engine::Vector3{0.0f});
MeshData Cylinder(float radius, float y0, float y1, int segments = 16, const engine::Vector3& at = engine::Vector3{0.0f});
MeshData Sphere(float radius, const engine::Vector3& center, int rings = 10, int segments = 16,
                const engine::Vector3& stretch = engine::Vector3{1.0f});
// A flat ring in the XZ plane between two radii, at height `y`, facing up.
MeshData Annulus(float inner, float outer, float y = 0.0f, int segments = 40);
// A tube of `radius` through `points`, broken where `cut[i]` says the segment from point i to i+1 is gone.
// The second texture coordinate runs along the tube, one unit per unit of length.
MeshData Tube(const std::vector<engine::Vector3>& points, const std::vector<bool>& cut, float radius, int sides = 6);

}  // namespace tf::desktop
