#pragma once
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/desktop/gl.h"
#include "app/desktop/view.h"

namespace tf::engine {
class Engine;
class Renderer;
class MeshRenderer;
class SpriteRenderer;
class SkinnedMeshRenderer;
class Material;
}  // namespace tf::engine

namespace tf::desktop {

// What one frame drew, for benchmarks and the window's statistics.
struct DrawStats {
    int meshes = 0;
    int sprites = 0;
    int ropes = 0;
    int particles = 0;
    int drawCalls = 0;
};

// Draws the rendering model of the current scene: every visible mesh, skinned mesh and sprite renderer
// with its material and transform, ropes as tubes through their particles, playing particle effects as
// bursts (those marked to flash opening with a flash), from the main camera. Needs a current OpenGL 3.3
// core context for its whole life.
class SceneRenderer {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    DrawStats Draw(engine::Engine& engine, const View& view);
    TextureCache& Textures() { return _textures; }

    static constexpr float kSpritePixelsPerUnit = 100.0f;

private:
    struct GpuPart {
        std::unique_ptr<GpuMesh> mesh;
        MeshPart model;  // tint and eye flag; the geometry itself is on the device
    };
    struct Item {
        engine::Matrix4 model;
        const GpuMesh* mesh;
        engine::Color color;
        GLuint texture;
        engine::Vector2 uvScale, uvOffset;
        bool lit;
        float depth;
    };

    const std::vector<GpuPart>& Parts(const engine::MeshRenderer* mesh, const engine::SkinnedMeshRenderer* skinned);
    void Collect(engine::Engine& engine, const View& view, DrawStats& stats);
    void CollectMaterial(const engine::Material* material, engine::Color base, Item& item);
    void DrawItems(std::vector<Item>& items, const View& view, bool transparent, DrawStats& stats);
    void DrawFlashes(engine::Engine& engine, const View& view, DrawStats& stats);
    void DrawParticles(engine::Engine& engine, const View& view, DrawStats& stats);

    Program _lit;
    Program _points;
    GLuint _pointVao = 0, _pointVbo = 0;
    std::unique_ptr<GpuMesh> _quad, _disc, _ring;
    std::shared_ptr<engine::Texture2D> _glow;  // white, fading from the middle to clear at the rim
    TextureCache _textures;
    std::map<std::string, std::vector<GpuPart>> _parts;
    std::unordered_map<const engine::Renderer*, std::unique_ptr<GpuMesh>> _ropes;
    std::vector<Item> _opaque, _transparent, _flashes;
};

}  // namespace tf::desktop
