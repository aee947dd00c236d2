/*
 * Draws one frame of the engine's scene with OpenGL. Draw clears the picture and has Collect turn
 * the visible renderers into Items, split between _opaque and _transparent; DrawItems then draws
 * the two lists in that order, and DrawFlashes and DrawParticles add the effects on top. Mesh
 * parts are uploaded once and looked up again, while rope meshes are rebuilt in each frame that
 * shows them. Items hold plain pointers to those meshes and are refilled each frame. The GL
 * context must be current from construction to destruction.
 */
#include "app/desktop/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/core/engine.h"
#include "platform/physics/collider.h"
#include "platform/render/material.h"
#include "platform/render/particle_effect.h"
#include "platform/render/renderer.h"
#include "platform/rope/simulated_rope.h"

namespace tf::desktop {
using engine::Color;
using engine::Matrix4;
using engine::Vector2;
using engine::Vector3;

namespace {

// uUvScale and uUvOffset fit a mesh's 0..1 coordinates to part of a texture: a sprite's rectangle
// or a material's tiling. The uniform names must match those DrawItems looks up.
const char* kLitVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat4 uViewProjection;
uniform mat3 uNormalMatrix;
uniform vec2 uUvScale;
uniform vec2 uUvOffset;
out vec3 vNormal;
out vec2 vUv;
void main() {
    vNormal = uNormalMatrix * aNormal;
    vUv = aUv * uUvScale + uUvOffset;
    gl_Position = uViewProjection * uModel * vec4(aPosition, 1.0);
}
)";

// Brightness runs from 0.58 on a face turned away from the light to 1.0 on one facing it; halfway,
// at d = 0.5, it is 0.79. Alpha is left alone. uLightDirection points toward the light.
const char* kLitFragment = R"(
in vec3 vNormal;
in vec2 vUv;
uniform vec4 uColor;
uniform sampler2D uTexture;
uniform bool uLit;
uniform vec3 uLightDirection;
out vec4 fragColor;
void main() {
    vec4 c = uColor * texture(uTexture, vUv);
    if (uLit) {
        // Mostly ambient: a team's colour must read the same on every face, as on a phone screen.
        float d = max(dot(normalize(vNormal), uLightDirection), 0.0);
        c.rgb *= 0.58 + 0.42 * d;
    }
    fragColor = c;
}
)";

const char* kPointVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColor;
layout(location = 2) in float aSize;
layout(location = 3) in float aCore;
uniform mat4 uViewProjection;
uniform float uPixelsPerUnitAtOne;
out vec4 vColor;
out float vCore;
void main() {
    vColor = aColor;
    vCore = aCore;
    gl_Position = uViewProjection * vec4(aPosition, 1.0);
    gl_PointSize = max(aSize * uPixelsPerUnitAtOne / max(gl_Position.w, 0.1), 1.0);
}
)";

// GL draws a point as a square; discarding past r = 1 makes it round. r is the squared distance
// from the middle, so the white core, which ends at r = 0.3, covers about 0.55 of the radius.
// Alpha falls to 0.4 of its value at the rim.
const char* kPointFragment = R"(
in vec4 vColor;
in float vCore;
out vec4 fragColor;
void main() {
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    float r = dot(p, p);
    if (r > 1.0) discard;
    vec3 rgb = mix(vColor.rgb, vec3(1.0), vCore * (1.0 - smoothstep(0.0, 0.3, r)));
    fragColor = vec4(rgb, vColor.a * (1.0 - r * 0.6));
}
)";

// Uploaded as it stands: the constructor describes these four fields to GL by offset and as 3, 4,
// 1 and 1 floats, so a change here needs the same change there and in kPointVertex.
struct PointVertex {
    Vector3 position;
    Color color;
    // Width across in world units; the vertex shader turns it into pixels.
    float size;
    float core;  // 0..1: how white-hot its middle is
};

// A fixed pseudo-random number in 0..1 per particle and channel, so a burst looks the same every run.
float Hash(std::uint32_t a, std::uint32_t b) {
    // Unsigned arithmetic wraps by definition, so the result is the same on each machine.
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    // Keeps 24 bits, which a float holds exactly, so both 0 and 1 can come out.
    return static_cast<float>(h & 0xFFFFFFu) / static_cast<float>(0xFFFFFF);
}

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
// t = 0 gives a and t = 1 gives b. It is not clamped, so callers keep it in 0..1.
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// A disc of diameter 1 in the XY plane, like the quad a sprite is drawn on.
MeshData UnitDisc() {
    constexpr int kSides = 40;
    MeshData m;
    const Vector3 n{0, 0, -1};
    // Vertex 0 is the middle and 1 to 41 the rim, the last standing on the first again. The fan
    // below can then use i + 1 up to i = 40 without wrapping round.
    m.vertices.push_back({{0, 0, 0}, n, {0.5f, 0.5f}});
    for (int i = 0; i <= kSides; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / kSides;
        m.vertices.push_back({{0.5f * std::cos(a), 0.5f * std::sin(a), 0}, n, {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}});
    }
    for (std::uint32_t i = 1; i <= static_cast<std::uint32_t>(kSides); ++i) m.indices.insert(m.indices.end(), {0u, i, i + 1});
    return m;
}

// White, its alpha falling smoothly from the middle to nothing at the rim: a glow on a quad.
std::shared_ptr<engine::Texture2D> GlowTexture() {
    constexpr int kSize = 64;
    auto t = std::make_shared<engine::Texture2D>(kSize, kSize, "Glow");
    std::vector<engine::Color32> px(static_cast<std::size_t>(kSize * kSize));
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Measured from the pixel's middle and scaled to -1..1, so the 64 columns lie evenly
            // about the centre.
            const float dx = (static_cast<float>(x) + 0.5f) / kSize * 2.0f - 1.0f;
            const float dy = (static_cast<float>(y) + 0.5f) / kSize * 2.0f - 1.0f;
            const float falloff = engine::Clamp01(1.0f - std::sqrt(dx * dx + dy * dy));
            // A smooth step made 1.6 times stronger and cut off at 1, which leaves a solid middle
            // and a soft edge. Halfway out the step is 0.5, so alpha is 0.8, stored as 204.
            // Corners beyond the rim have a falloff of 0 and stay clear.
            const float a = std::min(1.0f, 1.6f * falloff * falloff * (3.0f - 2.0f * falloff));
            px[static_cast<std::size_t>(y * kSize + x)] = {255, 255, 255, static_cast<std::uint8_t>(a * 255.0f + 0.5f)};
        }
    t->SetPixels32(px);
    t->Apply();
    return t;
}

MeshData UnitQuad() {
    MeshData m;
    const Vector3 n{0, 0, -1};
    // Side 1 about the origin, so the model matrix alone gives a sprite its size and pivot.
    m.vertices = {{{-0.5f, -0.5f, 0}, n, {0, 0}}, {{0.5f, -0.5f, 0}, n, {1, 0}},
                  {{0.5f, 0.5f, 0}, n, {1, 1}},   {{-0.5f, 0.5f, 0}, n, {0, 1}}};
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

}  // namespace

SceneRenderer::SceneRenderer() : _lit(kLitVertex, kLitFragment), _points(kPointVertex, kPointFragment) {
    _quad = std::make_unique<GpuMesh>(UnitQuad());
    _disc = std::make_unique<GpuMesh>(UnitDisc());
    _glow = GlowTexture();
    // A thin ring of diameter 1 in the XY plane, for the swell of a flash.
    MeshData ring = Annulus(0.44f, 0.5f, 0.0f, 48);
    for (Vertex& v : ring.vertices) {
        // Annulus lies flat in XZ. Moving z into y stands it up in the XY plane, facing as the
        // quad does, so the same camera-facing matrix serves both.
        v.position = {v.position.x, v.position.z, 0.0f};
        v.normal = {0, 0, -1};
    }
    _ring = std::make_unique<GpuMesh>(ring);
    glGenVertexArrays(1, &_pointVao);
    glGenBuffers(1, &_pointVbo);
    // The vertex array remembers each attribute together with the buffer bound when it was set.
    // The buffer must therefore be bound before the pointers are given, and DrawParticles can
    // later refill it without describing it again.
    glBindVertexArray(_pointVao);
    glBindBuffer(GL_ARRAY_BUFFER, _pointVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(PointVertex), reinterpret_cast<void*>(offsetof(PointVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(PointVertex), reinterpret_cast<void*>(offsetof(PointVertex, color)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 1, GL_FLOAT, GL_FALSE, sizeof(PointVertex), reinterpret_cast<void*>(offsetof(PointVertex, size)));
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(3, 1, GL_FLOAT, GL_FALSE, sizeof(PointVertex), reinterpret_cast<void*>(offsetof(PointVertex, core)));
    glBindVertexArray(0);
}

// These two names are plain GL handles that nothing else frees here, so the context must still be
// current.
SceneRenderer::~SceneRenderer() {
    glDeleteBuffers(1, &_pointVbo);
    glDeleteVertexArrays(1, &_pointVao);
}

// One of the two pointers must be set; `mesh` is used if both are. The parts depend on the mesh
// name and the collider sizes, so both go into the key: objects alike in these share one upload,
// while two floors of different size get an entry each.
const std::vector<SceneRenderer::GpuPart>& SceneRenderer::Parts(const engine::MeshRenderer* mesh,
                                                               const engine::SkinnedMeshRenderer* skinned) {
    const engine::Component& c = mesh ? static_cast<const engine::Component&>(*mesh) : *skinned;
    const std::string& name = mesh ? mesh->Mesh() : skinned->Mesh();
    MeshHints hints;
    if (const auto* box = c.GetComponent<engine::BoxCollider>()) {
        hints.hasBox = true;
        hints.boxSize = box->Size();
        hints.boxCenter = box->Center();
    }
    if (const auto* sphere = c.GetComponent<engine::SphereCollider>()) {
        hints.hasSphere = true;
        hints.sphereRadius = sphere->Radius();
        hints.sphereCenter = sphere->Center();
    }
    std::string key = name;
    if (hints.hasBox)
        key += fmt::format("|b{},{},{},{},{},{}", hints.boxSize.x, hints.boxSize.y, hints.boxSize.z, hints.boxCenter.x,
                           hints.boxCenter.y, hints.boxCenter.z);
    if (hints.hasSphere)
        key += fmt::format("|s{},{},{},{}", hints.sphereRadius, hints.sphereCenter.x, hints.sphereCenter.y,
                           hints.sphereCenter.z);
    auto it = _parts.find(key);
    if (it != _parts.end()) return it->second;
    std::vector<GpuPart> parts;
    for (MeshPart& p : BuildNamedMesh(name, hints)) {
        GpuPart g;
        // The geometry is uploaded before the part is moved away. Afterwards the copy in memory is
        // dropped, and the model keeps its tint, colour and flags for Collect.
        g.mesh = std::make_unique<GpuMesh>(p.data);
        g.model = std::move(p);
        g.model.data = {};
        parts.push_back(std::move(g));
    }
    return _parts.emplace(key, std::move(parts)).first->second;
}

// Fills colour, texture and texture mapping; model, mesh, lit and depth stay the caller's task.
// Without a material the item gets the base colour and the whole texture range.
void SceneRenderer::CollectMaterial(const engine::Material* m, Color base, Item& item) {
    item.color = m ? Multiply(base, m->GetColor()) : base;
    item.texture = _textures.Get(m ? m->MainTexture() : nullptr);
    item.uvScale = m ? m->GetTextureScale(engine::Material::kMainTexture) : Vector2{1, 1};
    item.uvOffset = m ? m->MainTextureOffset() : Vector2{0, 0};
}

void SceneRenderer::Collect(engine::Engine& engine, const View& view, DrawStats& stats) {
    _opaque.clear();
    _transparent.clear();
    std::unordered_set<const engine::Renderer*> ropesSeen;
    // The final colour's alpha picks the list: the marker's rim at 0.6 is blended, while 0.999 and
    // above is drawn as solid.
    auto push = [&](Item&& item) { (item.color.a < 0.999f ? _transparent : _opaque).push_back(std::move(item)); };

    for (engine::Renderer* r : engine.FindObjectsOfType<engine::Renderer>()) {
        if (!r->IsVisible()) continue;
        const engine::Transform& t = r->GetTransform();
        const engine::Material* material = r->GetSharedMaterial().get();
        // Distance to the object's origin, not to its nearest surface. All parts of an object
        // share it when the transparent list is sorted.
        const float depth = glm::length(t.Position() - view.cameraPosition);

        if (auto* sprite = dynamic_cast<engine::SpriteRenderer*>(r)) {
            const auto& s = sprite->GetSprite();
            if (!s || !s->Texture()) {
                // No picture yet: a round patch of its colour, as the zones and glows on the ground read.
                Item item{};
                // The disc is 1 across, so the object's own scale sets the size of the patch.
                item.model = t.LocalToWorld();
                item.mesh = _disc.get();
                item.color = material ? Multiply(sprite->GetColor(), material->GetColor()) : sprite->GetColor();
                item.texture = _textures.Get(nullptr);
                item.uvScale = {1, 1};
                item.uvOffset = {0, 0};
                item.lit = false;
                item.depth = depth;
                push(std::move(item));
                ++stats.sprites;
                continue;
            }
            const engine::Rect rect = s->GetRect();
            const float tw = static_cast<float>(s->Texture()->Width()), th = static_cast<float>(s->Texture()->Height());
            const Vector2 size{rect.width / kSpritePixelsPerUnit, rect.height / kSpritePixelsPerUnit};
            // The quad is centred on the origin, so it is moved until the pivot lies there. A
            // sprite 2 by 1 with its pivot at (0.5, 0) is shifted by (0, 0.5) and stands on its
            // origin.
            const Vector2 shift = (Vector2{0.5f, 0.5f} - s->Pivot()) * size;
            Item item{};
            // Read from the right: the unit quad is scaled to the sprite's size, then shifted by
            // the pivot, then placed by the object. The shift is already in sized units, so
            // scaling must come first.
            item.model = glm::scale(glm::translate(t.LocalToWorld(), Vector3(shift, 0.0f)), Vector3(size, 1.0f));
            item.mesh = _quad.get();
            item.color = material ? Multiply(sprite->GetColor(), material->GetColor()) : sprite->GetColor();
            item.texture = _textures.Get(s->Texture());
            // Shows only the sprite's rectangle of the texture. A rectangle 64 wide at x 32 in a
            // texture 128 wide gives a scale of 0.5 and an offset of 0.25.
            item.uvScale = {rect.width / tw, rect.height / th};
            item.uvOffset = {rect.x / tw, rect.y / th};
            item.lit = false;
            item.depth = depth;
            push(std::move(item));
            ++stats.sprites;
            continue;
        }

        // A renderer with a rope on its object is drawn as a tube, and this is checked before its
        // mesh, which is then not drawn.
        if (auto* rope = r->GetComponent<engine::SimulatedRope>()) {
            const int n = rope->ActiveParticleCount();
            // A rope without a single segment is skipped before it is marked as seen, so the loop
            // at the end drops its old mesh.
            if (n < 2) continue;
            std::vector<Vector3> points(static_cast<std::size_t>(n));
            std::vector<bool> cut(static_cast<std::size_t>(n - 1));
            for (int i = 0; i < n; ++i) points[static_cast<std::size_t>(i)] = rope->ParticlePosition(i);
            // Entry i stands for the segment from particle i to i + 1, hence one fewer than the
            // particles.
            for (int i = 0; i + 1 < n; ++i) cut[static_cast<std::size_t>(i)] = rope->SegmentTorn(i);
            auto& mesh = _ropes[r];
            if (!mesh) mesh = std::make_unique<GpuMesh>();
            // Rebuilt on each call because the particles move. The radius is held at 0.04 or more
            // so that a thin rope stays visible.
            mesh->Update(Tube(points, cut, std::max(rope->Blueprint()._particleRadius, 0.04f)));
            ropesSeen.insert(r);
            Item item{};
            item.model = Matrix4(1.0f);  // the particles are in world space
            item.mesh = mesh.get();
            CollectMaterial(material, Color::White(), item);
            item.lit = true;
            item.depth = depth;
            push(std::move(item));
            ++stats.ropes;
            continue;
        }

        auto* mesh = dynamic_cast<engine::MeshRenderer*>(r);
        auto* skinned = dynamic_cast<engine::SkinnedMeshRenderer*>(r);
        if (!mesh && !skinned) continue;
        const std::string& name = mesh ? mesh->Mesh() : skinned->Mesh();
        // A material's colour is multiplied into the base, so the base is white when there is one.
        // The default colour by name takes its place when there is none.
        const Color base = material ? Color::White() : DefaultMeshColor(name);
        for (const GpuPart& part : Parts(mesh, skinned)) {
            Item item{};
            item.model = t.LocalToWorld();
            if (part.model.eyes && skinned && skinned->BlendShapeCount() > 0) {
                // A blend-shape weight runs 0 to 100; values outside are clamped to open or shut.
                const float shut = std::clamp(skinned->GetBlendShapeWeight(0) / 100.0f, 0.0f, 1.0f);
                // Squash the eyes toward their own height, not the figure's feet.
                constexpr float kEyeHeight = 1.7f;
                // Read from the right: the eyes' height is moved to the origin, squashed, and
                // moved back. Shut eyes keep 0.08 of their height, so one 0.12 tall still shows
                // about 0.01. The floor also keeps the matrix invertible, which the normal matrix
                // in DrawItems needs.
                item.model = item.model * glm::translate(Matrix4(1.0f), {0, kEyeHeight, 0}) *
                             glm::scale(Matrix4(1.0f), {1.0f, std::max(1.0f - shut, 0.08f), 1.0f}) *
                             glm::translate(Matrix4(1.0f), {0, -kEyeHeight, 0});
            }
            item.mesh = part.mesh.get();
            if (part.model.tint == PartTint::Material) {
                CollectMaterial(material, base, item);
            } else {
                item.color = part.model.color;
                item.texture = _textures.Get(nullptr);
                item.uvScale = {1, 1};
                item.uvOffset = {0, 0};
            }
            item.lit = part.model.lit;
            item.depth = depth;
            push(std::move(item));
        }
        // Counts objects, not parts: a stickman adds one here but two draw calls.
        ++stats.meshes;
    }
    // Frees the meshes of ropes not drawn this time. The key is compared and never followed, so a
    // renderer that is already gone does no harm. Meshes the new items point to are in ropesSeen
    // and stay.
    for (auto it = _ropes.begin(); it != _ropes.end();)
        it = ropesSeen.count(it->first) ? std::next(it) : _ropes.erase(it);
}

void SceneRenderer::DrawItems(std::vector<Item>& items, const View& view, bool transparent, DrawStats& stats) {
    // Farthest first, so that nearer things blend over what is behind them. Items at equal depth
    // come in no fixed order. The opaque list needs no sorting, as the depth test settles it.
    if (transparent)
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.depth > b.depth; });
    glUseProgram(_lit.Id());
    glUniformMatrix4fv(_lit.Uniform("uViewProjection"), 1, GL_FALSE, glm::value_ptr(view.viewProjection));
    // Points toward the light: mostly from above, and a little from the -x and -z sides.
    const Vector3 light = glm::normalize(Vector3{-0.35f, 1.0f, -0.55f});
    glUniform3fv(_lit.Uniform("uLightDirection"), 1, glm::value_ptr(light));
    // The sampler reads texture unit 0, the unit made active on the next line for the binds in the
    // loop.
    glUniform1i(_lit.Uniform("uTexture"), 0);
    glActiveTexture(GL_TEXTURE0);
    for (const Item& it : items) {
        // The inverse transpose keeps normals at right angles to their faces under uneven scaling,
        // where the model matrix itself would tilt them. The shader brings them back to length 1.
        const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(it.model)));
        glUniformMatrix4fv(_lit.Uniform("uModel"), 1, GL_FALSE, glm::value_ptr(it.model));
        glUniformMatrix3fv(_lit.Uniform("uNormalMatrix"), 1, GL_FALSE, glm::value_ptr(normal));
        glUniform4f(_lit.Uniform("uColor"), it.color.r, it.color.g, it.color.b, it.color.a);
        glUniform2f(_lit.Uniform("uUvScale"), it.uvScale.x, it.uvScale.y);
        glUniform2f(_lit.Uniform("uUvOffset"), it.uvOffset.x, it.uvOffset.y);
        glUniform1i(_lit.Uniform("uLit"), it.lit ? 1 : 0);
        glBindTexture(GL_TEXTURE_2D, it.texture);
        it.mesh->Draw();
        ++stats.drawCalls;
    }
}

// The first moments of a flashing effect (a capture): a glow facing the camera, white-hot and
// then in the burst's colour, and a ring in that colour that swells out of it. It reads at once where the
// sparks are only a few pixels wide, and a burst played again before it ended flashes again. Drawn over
// what stands in front, as light would bloom.
void SceneRenderer::DrawFlashes(engine::Engine& engine, const View& view, DrawStats& stats) {
    constexpr float kFlashSeconds = 0.5f;
    _flashes.clear();
    // The transpose of a pure rotation is its inverse, so this turns the XY plane to face the
    // camera. It holds as long as the view matrix carries no scale.
    const Matrix4 facing(glm::transpose(glm::mat3(view.view)));  // the camera's axes, in the world
    for (engine::ParticleEffect* fx : engine.FindObjectsOfType<engine::ParticleEffect>()) {
        if (!fx->IsLive() || !fx->IsPlaying() || !fx->Flash()) continue;
        const float t = fx->Elapsed() / kFlashSeconds;
        if (t >= 1.0f) continue;
        // At half time this is already 1 - 0.125 = 0.875, so the glow is about 4.7 units across
        // and the ring 6.75, out of a final 5 and 7.5.
        const float out = 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);  // fast, then slowing
        const Vector3 origin = fx->GetTransform().Position();
        const Matrix4 at = glm::translate(Matrix4(1.0f), origin) * facing;
        const Color c = fx->StartColor();
        const Color light = Mix(c, Color::White(), 0.35f);
        const float depth = glm::length(origin - view.cameraPosition);
        Item glow{};
        glow.model = at * glm::scale(Matrix4(1.0f), Vector3(2.5f + 2.5f * out));  // world units across
        glow.mesh = _quad.get();
        // White turns to the burst's light colour over the first third of the flash, as t * 3
        // reaches 1 there.
        const Color core = Mix(Color::White(), light, engine::Clamp01(t * 3.0f));
        // Fades by the square, faster than the ring: at half time the glow is at 0.25 and the ring
        // at 0.45.
        glow.color = {core.r, core.g, core.b, (1.0f - t) * (1.0f - t)};
        glow.texture = _textures.Get(_glow);
        glow.uvScale = {1, 1};
        glow.lit = false;
        glow.depth = depth;
        _flashes.push_back(glow);
        // The copy takes over the glow's texture mapping and its unlit state; the lines below
        // replace what differs.
        Item ring = glow;
        ring.model = at * glm::scale(Matrix4(1.0f), Vector3(1.5f + 6.0f * out));
        ring.mesh = _ring.get();
        ring.color = {c.r, c.g, c.b, 0.9f * (1.0f - t)};
        ring.texture = _textures.Get(nullptr);
        ring.depth = depth - 0.01f;  // over its glow
        _flashes.push_back(ring);
    }
    if (_flashes.empty()) return;
    glDisable(GL_DEPTH_TEST);
    // Sorted and blended like the transparent items, so Draw must have turned blending on first.
    DrawItems(_flashes, view, true, stats);
    // DrawParticles comes next and relies on the depth test to hide sparks behind solid things.
    glEnable(GL_DEPTH_TEST);
}

// Stores no sparks between frames: each one's place is worked out afresh from its number, the play
// count and the elapsed time.
void SceneRenderer::DrawParticles(engine::Engine& engine, const View& view, DrawStats& stats) {
    constexpr int kPerBurst = 28;
    constexpr int kPerFlash = 44;  // an effect that flashes: more sparks, and bigger
    std::vector<PointVertex> points;
    for (engine::ParticleEffect* fx : engine.FindObjectsOfType<engine::ParticleEffect>()) {
        if (!fx->IsLive() || !fx->IsPlaying()) continue;
        // The floor keeps both the fmod and the division below from meeting a zero duration.
        const float duration = std::max(fx->Duration(), 0.05f);
        float t = fx->Elapsed();
        if (fx->Looping()) t = std::fmod(t, duration);
        const float life = engine::Clamp01(t / duration);
        const Vector3 origin = fx->GetTransform().Position();
        const Color c = fx->StartColor();
        // The play count stays the same during one play, so each spark keeps its path from frame
        // to frame; another play gives another pattern.
        const auto seed = static_cast<std::uint32_t>(fx->PlayCount());
        const bool burst = fx->Flash() && !fx->Looping();
        for (int i = 0, n = burst ? kPerFlash : kPerBurst; i < n; ++i) {
            const auto k = static_cast<std::uint32_t>(i);
            // Outward and upward, falling back under a light gravity.
            const float yaw = Hash(k, seed) * 6.2831853f;
            // Against a level part of length 1, this aims a spark between about 17 and 50 degrees
            // upward.
            const float up = 0.3f + Hash(k, seed + 1) * 0.9f;
            const float speed = 1.5f + Hash(k, seed + 2) * 2.0f;
            const Vector3 dir = glm::normalize(Vector3{std::cos(yaw), up, std::sin(yaw)});
            // Grows with the square of the elapsed time: 0.3 units after half a second, 1.2 after
            // one.
            const float fall = 1.2f * t * t;
            if (!burst) {
                // Moves at an even pace. With a duration of 1 and a speed of 2, a spark is 0.6
                // units out after half a second, before the fall is taken off.
                const Vector3 p = origin + dir * (t * speed * duration * 0.6f) - Vector3{0, fall, 0};
                points.push_back({p, Color{c.r, c.g, c.b, c.a * (1.0f - life)}, 0.12f + 0.1f * Hash(k, seed + 3), 0.0f});
                continue;
            }
            // A flashing burst throws its sparks far at once and slows them, so that it is wide in its first
            // quarter second; sparks are white-hot in the middle, to read over their own colour.
            const float out = 1.0f - (1.0f - life) * (1.0f - life) * (1.0f - life);
            // Speeds of 1.5 to 3.5 give a final reach of 3.8 to 6.2 units. A quarter of the way
            // through its life a spark has covered about 0.58 of that.
            const Vector3 p = origin + dir * (out * (2.0f + 1.2f * speed)) - Vector3{0, fall, 0};
            const Color spark = Mix(c, Color::White(), 0.2f);
            // Stays strong for longer than a plain burst: at half its life alpha is still 0.75 of
            // the start. The white core is gone at 0.4 of its life.
            points.push_back({p, Color{spark.r, spark.g, spark.b, c.a * (1.0f - life * life)},
                              0.22f + 0.12f * Hash(k, seed + 3), engine::Clamp01(1.0f - 2.5f * life)});
        }
        ++stats.particles;
    }
    if (points.empty()) return;
    glUseProgram(_points.Id());
    glUniformMatrix4fv(_points.Uniform("uViewProjection"), 1, GL_FALSE, glm::value_ptr(view.viewProjection));
    // Pixels that one unit covers at distance 1, from the vertical field of view in degrees. A
    // height of 960 and 60 degrees give 480 / 0.577, about 831, so a spark 0.2 wide at distance 10
    // is about 17 pixels.
    const float ppu = static_cast<float>(view.height) * 0.5f / std::tan(glm::radians(view.fieldOfView) * 0.5f);
    glUniform1f(_points.Uniform("uPixelsPerUnitAtOne"), ppu);
    glBindVertexArray(_pointVao);
    glBindBuffer(GL_ARRAY_BUFFER, _pointVbo);
    // Gives the buffer a new store of the size needed in this frame; the vertex array names the
    // buffer, not its store, and so remains valid.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(PointVertex)), points.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points.size()));
    ++stats.drawCalls;
}

// The order of the steps matters: solid things write depth first, and what is blended afterwards
// is tested against it. Each step relies on the GL state set by the ones before.
DrawStats SceneRenderer::Draw(engine::Engine& engine, const View& view) {
    DrawStats stats;
    glViewport(0, 0, view.width, view.height);
    glClearColor(0.62f, 0.8f, 0.95f, 1.0f);
    // Clearing depth works only while depth writes are on, which is why they are turned back on
    // before returning.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // Without a camera the frame is the plain sky colour and the counts are zero.
    if (!view.hasCamera) return stats;
    Collect(engine, view, stats);

    glEnable(GL_DEPTH_TEST);
    // With LEQUAL, of two surfaces at the same depth the one drawn later shows.
    glDepthFunc(GL_LEQUAL);
    // Flat shapes such as sprites, discs and rings must show from both sides, whichever way their
    // triangles turn.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    DrawItems(_opaque, view, false, stats);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Blended items are still hidden by solid ones but write no depth, so they cannot cut holes in
    // each other or in the sparks.
    glDepthMask(GL_FALSE);
    DrawItems(_transparent, view, true, stats);
    DrawFlashes(engine, view, stats);
#ifdef GL_PROGRAM_POINT_SIZE  // always on in OpenGL ES
    // Desktop GL ignores the gl_PointSize a shader writes unless this is enabled.
    glEnable(GL_PROGRAM_POINT_SIZE);
#endif
    DrawParticles(engine, view, stats);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glBindVertexArray(0);
    // Comes after the last draw, since the items hold texture ids taken from _textures.
    _textures.Prune();
    return stats;
}

}  // namespace tf::desktop
