/*
 * Builds triangle meshes in code, from simple solids up to the coloured parts of a named model.
 * Quad and the primitives emit vertices with their own normals and indices counted from the start
 * of their own mesh, and Append joins such meshes by shifting the indices. BuildNamedMesh picks
 * shapes by name, sizes some of them from the collider hints, and splits a model into parts
 * wherever colour, lighting or the eyes need separate treatment. The functions share no state, so
 * a result depends on the arguments alone.
 */
#include "app/desktop/meshes.h"

#include <cmath>
#include <numbers>

namespace tf::desktop {
using engine::Color;
using engine::Vector2;
using engine::Vector3;

namespace {
constexpr float kPi = std::numbers::pi_v<float>;

// The corners must go round the face in order, because the two triangles share the diagonal from a
// to c. The four vertices are new on each call, so neighbouring faces keep their own normals and
// their edges stay sharp.
void Quad(MeshData& m, Vector3 a, Vector3 b, Vector3 c, Vector3 d, Vector3 n) {
    const auto base = static_cast<std::uint32_t>(m.vertices.size());
    m.vertices.push_back({a, n, {0, 0}});
    m.vertices.push_back({b, n, {1, 0}});
    m.vertices.push_back({c, n, {1, 1}});
    m.vertices.push_back({d, n, {0, 1}});
    // Clockwise seen from outside: the front face of a left-handed system.
    m.indices.insert(m.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
}

// The renderer reads the colour of a Fixed part only; a Material part takes its colour from the
// object's material or from DefaultMeshColor.
MeshPart Part(MeshData d, PartTint tint = PartTint::Material, Color c = Color::White()) {
    MeshPart p;
    p.data = std::move(d);
    p.tint = tint;
    p.color = c;
    return p;
}

// A bar of square section from `a` to `b`.
MeshData Limb(Vector3 a, Vector3 b, float thickness) {
    // Builds an upright box about the origin, turns its y axis onto the line from a to b, then
    // moves it to the middle. From (0, 0.8, 0) to (0, 1.42, 0) that is a box 0.62 long centred at
    // y 1.11. The two ends must differ, since the direction is divided by the length.
    const Vector3 mid = (a + b) * 0.5f;
    const Vector3 dir = b - a;
    const float len = glm::length(dir);
    MeshData box = Box({thickness, len, thickness});
    const engine::Quaternion q = engine::FromToRotation(engine::Vec3::Up, dir / len);
    for (Vertex& v : box.vertices) {
        v.position = mid + q * v.position;
        // A normal is a direction: it takes the turn but not the move.
        v.normal = q * v.normal;
    }
    return box;
}
}  // namespace

// The other mesh's indices count from its own first vertex, so they are shifted by the number
// already here: after one box of 24 vertices, index 0 of the next becomes 24. `other` must be a
// different mesh, as it is read while these vectors grow.
void MeshData::Append(const MeshData& other) {
    const auto base = static_cast<std::uint32_t>(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    for (std::uint32_t i : other.indices) indices.push_back(base + i);
}

// Gives 24 vertices and 36 indices, four vertices to a face, so that each face has a flat normal.
MeshData Box(const Vector3& size, const Vector3& c) {
    const Vector3 h = size * 0.5f;
    MeshData m;
    // The centre is the middle of the box, not its foot: a height of 2.2 about y 1.1 runs from 0
    // to 2.2.
    const float x0 = c.x - h.x, x1 = c.x + h.x, y0 = c.y - h.y, y1 = c.y + h.y, z0 = c.z - h.z, z1 = c.z + h.z;
    Quad(m, {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, {0, 1, 0});    // top
    Quad(m, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0}, {0, -1, 0});   // bottom
    Quad(m, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {0, 0, -1});   // front (-z)
    Quad(m, {x1, y0, z1}, {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {0, 0, 1});    // back
    Quad(m, {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {-1, 0, 0});   // left
    Quad(m, {x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, {1, 0, 0});    // right
    return m;
}

// y0 and y1 are the bottom and top relative to `at`. Each segment adds a side face of 4 vertices
// and two cap triangles of 3, so 24 segments make 240 vertices.
MeshData Cylinder(float r, float y0, float y1, int segments, const Vector3& at) {
    MeshData m;
    for (int i = 0; i < segments; ++i) {
        const float a0 = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / static_cast<float>(segments);
        const Vector3 p0{std::cos(a0) * r, 0, std::sin(a0) * r}, p1{std::cos(a1) * r, 0, std::sin(a1) * r};
        // One normal for the whole side face, pointing out through its middle. It needs a radius
        // above zero and at least three segments: with two, p0 and p1 lie opposite each other and
        // their middle has no direction.
        const Vector3 n = glm::normalize((p0 + p1) * 0.5f);
        Quad(m, at + p1 + Vector3{0, y0, 0}, at + p0 + Vector3{0, y0, 0}, at + p0 + Vector3{0, y1, 0},
             at + p1 + Vector3{0, y1, 0}, n);
        // Caps as fans around the centre.
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        m.vertices.push_back({at + Vector3{0, y1, 0}, {0, 1, 0}, {0.5f, 0.5f}});
        m.vertices.push_back({at + p0 + Vector3{0, y1, 0}, {0, 1, 0}, {0, 0}});
        m.vertices.push_back({at + p1 + Vector3{0, y1, 0}, {0, 1, 0}, {1, 0}});
        m.vertices.push_back({at + Vector3{0, y0, 0}, {0, -1, 0}, {0.5f, 0.5f}});
        m.vertices.push_back({at + p0 + Vector3{0, y0, 0}, {0, -1, 0}, {0, 0}});
        m.vertices.push_back({at + p1 + Vector3{0, y0, 0}, {0, -1, 0}, {1, 0}});
        // The two caps list their rim points in opposite order because one is seen from above and
        // the other from below.
        m.indices.insert(m.indices.end(), {base, base + 2, base + 1, base + 3, base + 4, base + 5});
    }
    return m;
}

// Lays out rings + 1 rows from the top pole to the bottom one, each of segments + 1 vertices. The
// default 10 by 16 gives 11 rows of 17, or 187 vertices. `stretch` scales the offsets from the
// centre along each axis.
MeshData Sphere(float r, const Vector3& c, int rings, int segments, const Vector3& stretch) {
    MeshData m;
    for (int i = 0; i <= rings; ++i) {
        const float v = static_cast<float>(i) / static_cast<float>(rings);
        const float phi = v * kPi;
        // The last column stands where the first does but has u = 1, so the texture closes without
        // running backwards across the last segment.
        for (int j = 0; j <= segments; ++j) {
            const float u = static_cast<float>(j) / static_cast<float>(segments);
            const float th = u * 2.0f * kPi;
            const Vector3 n{std::sin(phi) * std::cos(th), std::cos(phi), std::sin(phi) * std::sin(th)};
            m.vertices.push_back({c + n * r * stretch, n, {u, v}});
        }
    }
    const auto row = static_cast<std::uint32_t>(segments + 1);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(rings); ++i)
        for (std::uint32_t j = 0; j < static_cast<std::uint32_t>(segments); ++j) {
            // a and b are the same column in two neighbouring rows. With 16 segments a row is 17
            // long, so row 1, column 0 gives a = 17 and b = 34. At the poles one triangle of each
            // pair has no area.
            const std::uint32_t a = i * row + j, b = a + row;
            m.indices.insert(m.indices.end(), {a, a + 1, b, a + 1, b + 1, b});
        }
    return m;
}

// Vertices come in pairs, inner then outer, with the first pair repeated at the end for u = 1; 40
// segments make 82 vertices.
MeshData Annulus(float inner, float outer, float y, int segments) {
    MeshData m;
    const Vector3 up{0, 1, 0};
    for (int i = 0; i <= segments; ++i) {
        const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(segments);
        const float c = std::cos(a), s = std::sin(a);
        const float u = static_cast<float>(i) / static_cast<float>(segments);
        m.vertices.push_back({{c * inner, y, s * inner}, up, {u, 0}});
        m.vertices.push_back({{c * outer, y, s * outer}, up, {u, 1}});
    }
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(segments); ++i) {
        // Pair i starts at vertex 2i, so a and a + 1 are this pair and a + 2 and a + 3 the next.
        const std::uint32_t a = 2 * i;
        m.indices.insert(m.indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
    }
    return m;
}

// Each remaining segment gets its own two rings of vertices, joined to nothing, so a cut leaves a
// plain gap. The ends stay open. Fewer than two points give an empty mesh.
MeshData Tube(const std::vector<Vector3>& pts, const std::vector<bool>& cut, float radius, int sides) {
    MeshData m;
    if (pts.size() < 2) return m;
    float along = 0.0f;
    Vector3 side{1, 0, 0};
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        const Vector3 d = pts[i + 1] - pts[i];
        const float len = glm::length(d);
        // `cut` may be shorter than the list of segments; those past its end count as whole.
        // Segments of almost no length are skipped before the division by len. Both still advance
        // `along`, so the texture on the rest of the rope does not slide when a segment tears.
        if ((i < cut.size() && cut[i]) || len < 1e-6f) {
            along += len;
            continue;
        }
        const Vector3 t = d / len;
        // Carry the frame along so that the tube does not twist where the rope bends.
        Vector3 n = side - t * glm::dot(side, t);
        // When the segment runs along the old side vector almost nothing is left of it, so a new
        // one is taken across Up, or across Right when the segment is itself nearly vertical. For
        // t = (1, 0, 0) and side (1, 0, 0) this gives (0, 0, 1).
        if (glm::length(n) < 1e-3f) n = std::abs(t.y) < 0.9f ? glm::cross(t, engine::Vec3::Up) : glm::cross(t, engine::Vec3::Right);
        n = glm::normalize(n);
        side = n;
        const Vector3 b = glm::cross(t, n);
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        // Vertices 2k and 2k + 1 are the same point of the circle at the segment's start and end.
        // Six sides take seven pairs, the last closing the texture at u = 1.
        for (int k = 0; k <= sides; ++k) {
            const float a = 2.0f * kPi * static_cast<float>(k) / static_cast<float>(sides);
            const Vector3 dir = n * std::cos(a) + b * std::sin(a);
            const float u = static_cast<float>(k) / static_cast<float>(sides);
            m.vertices.push_back({pts[i] + dir * radius, dir, {u, along}});
            m.vertices.push_back({pts[i + 1] + dir * radius, dir, {u, along + len}});
        }
        for (std::uint32_t k = 0; k < static_cast<std::uint32_t>(sides); ++k) {
            const std::uint32_t a = base + 2 * k;
            m.indices.insert(m.indices.end(), {a, a + 1, a + 2, a + 1, a + 3, a + 2});
        }
        along += len;
    }
    return m;
}

// Names must match exactly; others, such as `building` and `wall`, come out white.
Color DefaultMeshColor(std::string_view name) {
    if (name == "floor") return {0.55f, 0.74f, 0.47f, 1.0f};
    if (name == "setSocket" || name == "pickUpSocket") return {0.25f, 0.27f, 0.32f, 1.0f};
    if (name == "saw") return {0.75f, 0.75f, 0.8f, 1.0f};
    if (name == "platform") return {0.62f, 0.52f, 0.4f, 1.0f};
    return Color::White();
}

// A known name wins over the colliders, which then set at most its size and place. Only names that
// reach the last two branches take the collider's shape.
std::vector<MeshPart> BuildNamedMesh(std::string_view name, const MeshHints& h) {
    std::vector<MeshPart> parts;
    if (name == "floor" || name == "platform" || name == "wall") {
        parts.push_back(Part(Box(h.hasBox ? h.boxSize : Vector3{10, 0.1f, 10}, h.hasBox ? h.boxCenter : Vector3{0})));
    } else if (name == "building") {
        // The body ends at y 2.2, where the smaller top block begins; that one reaches 3.0.
        MeshData d = Box({2.4f, 2.2f, 2.4f}, {0, 1.1f, 0});
        d.Append(Box({1.6f, 0.8f, 1.6f}, {0, 2.6f, 0}));
        parts.push_back(Part(std::move(d)));
        // Windows in a fixed dark tone, so that the tint reads as the walls.
        MeshData w;
        for (float x : {-0.6f, 0.6f}) {
            // The walls stand at z = 1.2 either way. A pane 0.04 thick about 1.21 reaches 1.23, so
            // it shows 0.03 in front of the wall instead of sharing its plane.
            w.Append(Box({0.45f, 0.5f, 0.04f}, {x, 1.4f, -1.21f}));
            w.Append(Box({0.45f, 0.5f, 0.04f}, {x, 1.4f, 1.21f}));
        }
        parts.push_back(Part(std::move(w), PartTint::Fixed, {0.18f, 0.2f, 0.26f, 1}));
    } else if (name == "pickUpSocket") {
        // The plate's underside is 0.5 below the object's origin, so the origin must stand half a
        // unit above the ground for the plate to lie on it.
        parts.push_back(Part(Cylinder(0.9f, -0.5f, -0.42f, 24)));
        parts.push_back(Part(Cylinder(0.25f, -0.5f, 0.35f, 12), PartTint::Fixed, {0.3f, 0.3f, 0.35f, 1}));
    } else if (name == "setSocket") {
        parts.push_back(Part(Cylinder(0.6f, -0.5f, -0.44f, 20)));
        parts.push_back(Part(Cylinder(0.18f, -0.5f, 0.25f, 10), PartTint::Fixed, {0.85f, 0.75f, 0.2f, 1}));
    } else if (name == "plug") {
        MeshData d = Box({0.22f, 0.22f, 0.34f});
        parts.push_back(Part(std::move(d)));
        // The body ends at z 0.17 and the prongs run from 0.15 to 0.29, so they start inside it
        // and leave no gap.
        parts.push_back(Part(Box({0.06f, 0.06f, 0.14f}, {0.05f, 0, 0.22f}), PartTint::Fixed, {0.85f, 0.75f, 0.2f, 1}));
        // back() is the prong part just pushed, so this must follow that push.
        parts.back().data.Append(Box({0.06f, 0.06f, 0.14f}, {-0.05f, 0, 0.22f}));
    } else if (name == "stickman") {
        MeshData body;
        // The feet stand at y 0 and the head tops out at 1.9. Limbs overlap a little where they
        // meet, the legs ending at 0.85 and the trunk starting at 0.8, so no gap shows.
        body.Append(Limb({-0.12f, 0.0f, 0}, {-0.1f, 0.85f, 0}, 0.13f));
        body.Append(Limb({0.12f, 0.0f, 0}, {0.1f, 0.85f, 0}, 0.13f));
        body.Append(Limb({0, 0.8f, 0}, {0, 1.42f, 0}, 0.3f));
        body.Append(Limb({-0.17f, 1.38f, 0}, {-0.38f, 0.85f, 0.05f}, 0.11f));
        body.Append(Limb({0.17f, 1.38f, 0}, {0.38f, 0.85f, 0.05f}, 0.11f));
        body.Append(Sphere(0.24f, {0, 1.66f, 0}));
        parts.push_back(Part(std::move(body)));
        // The eyes are a part of their own so that the renderer can squash them alone. Their
        // height, 1.7, must agree with kEyeHeight in SceneRenderer::Collect.
        MeshPart eyes = Part(Sphere(0.06f, {-0.09f, 1.7f, 0.2f}, 6, 8), PartTint::Fixed, {0.08f, 0.08f, 0.1f, 1});
        eyes.data.Append(Sphere(0.06f, {0.09f, 1.7f, 0.2f}, 6, 8));
        eyes.eyes = true;
        parts.push_back(std::move(eyes));
    } else if (name == "saw") {
        MeshData d = Cylinder(0.8f, -0.04f, 0.04f, 24);
        for (int i = 0; i < 12; ++i) {
            // Twelve teeth 30 degrees apart. They are moved round the rim but not turned; the
            // first spans x 0.75 to 0.95 and so sticks out past the disc's 0.8.
            const float a = 2.0f * kPi * static_cast<float>(i) / 12.0f;
            MeshData tooth = Box({0.2f, 0.06f, 0.2f}, {std::cos(a) * 0.85f, 0, std::sin(a) * 0.85f});
            d.Append(tooth);
        }
        parts.push_back(Part(std::move(d)));
    } else if (name == "platformTrap") {
        // A plate on the ground over the trap's trigger, not a block of its height.
        const Vector3 size = h.hasBox ? h.boxSize : Vector3{2, 1, 2};
        // Width, depth and place come from the collider, but the height is fixed: the plate runs
        // from y 0 to 0.12.
        parts.push_back(Part(Box({size.x, 0.12f, size.z}, {h.hasBox ? h.boxCenter.x : 0.0f, 0.06f, h.hasBox ? h.boxCenter.z : 0.0f})));
    } else if (name == "tearingStation") {
        const float r = h.hasSphere ? h.sphereRadius : 1.5f;
        parts.push_back(Part(Cylinder(r, 0.0f, 0.08f, 32)));
        MeshData post = Box({0.3f, 1.2f, 0.3f}, {0, 0.6f, 0});
        post.Append(Box({0.9f, 0.15f, 0.9f}, {0, 1.25f, 0}));
        parts.push_back(Part(std::move(post), PartTint::Fixed, {0.85f, 0.3f, 0.2f, 1}));
    } else if (name == "arrow") {
        // Points down at what it marks: a shaft above a head whose tip is at the origin.
        MeshData d = Box({0.3f, 0.8f, 0.3f}, {0, 1.0f, 0});
        // Four slabs widen upward into a head: the lowest is 0.2 wide from y 0, the highest 0.8
        // wide and ending at 0.6, where the shaft begins.
        for (int i = 0; i < 4; ++i) {
            const float y = 0.15f * static_cast<float>(i);
            const float w = 0.2f + 0.2f * static_cast<float>(i);
            d.Append(Box({w, 0.15f, w}, {0, y + 0.075f, 0}));
        }
        parts.push_back(Part(std::move(d), PartTint::Fixed, {1.0f, 0.85f, 0.15f, 1}));
    } else if (name == "marker") {
        // A ring round a figure's feet: a bright band in the material's colour inside a dark rim, so that
        // it reads on a pale floor as well as on a team's coloured ground. Unlit: the same from every side.
        MeshPart band = Part(Annulus(0.5f, 0.7f));
        band.lit = false;
        parts.push_back(std::move(band));
        // The rim starts at 0.7, where the band ends, so the two flat rings never overlap. Its
        // alpha of 0.6 sends it to the renderer's transparent list.
        MeshPart rim = Part(Annulus(0.7f, 0.8f), PartTint::Fixed, {0.05f, 0.07f, 0.12f, 0.6f});
        rim.lit = false;
        parts.push_back(std::move(rim));
    } else if (name == "zone" || name == "glow" || name == "disc") {
        const float r = h.hasSphere ? h.sphereRadius : 1.0f;
        // Raised 0.01 so that its underside does not share a plane with ground at y 0.
        parts.push_back(Part(Cylinder(r, 0.01f, 0.03f, 32)));
    } else if (name == "sphere" || (!h.hasBox && h.hasSphere)) {
        parts.push_back(Part(Sphere(h.hasSphere ? h.sphereRadius : 0.5f, h.hasSphere ? h.sphereCenter : Vector3{0})));
    } else {
        // An object with both colliders ends here, as the branch above takes an unknown name only
        // when there is no box.
        parts.push_back(Part(Box(h.hasBox ? h.boxSize : Vector3{1.0f}, h.hasBox ? h.boxCenter : Vector3{0})));
    }
    return parts;
}

}  // namespace tf::desktop
