#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/render/assets.h"
#include "platform/render/material.h"
#include "platform/render/texture.h"

namespace tf::engine {

// Draws its object with one material. The material slot starts as the shared asset from the scene;
// GetMaterial() replaces it, once, with the renderer's own copy, so that writes through it never reach
// the asset or the other renderers that share it. Switched on and off through the component's enabled flag.
class Renderer : public Component {
public:
    // The material in the slot (the renderer's own copy once GetMaterial() has made one); may be null.
    const std::shared_ptr<Material>& GetSharedMaterial() const { return _material; }
    // Puts a material in the slot; the renderer no longer owns a copy.
    void SetSharedMaterial(std::shared_ptr<Material> m);
    // The renderer's own copy of its material, made on the first call (from an empty white material when
    // the slot is empty). Valid until the slot is next replaced.
    const std::shared_ptr<Material>& GetMaterial();
    void SetMaterial(std::shared_ptr<Material> m) { SetSharedMaterial(std::move(m)); }
    bool HasOwnMaterial() const { return _ownsMaterial; }
    // Drawn this frame: enabled on an object active in the hierarchy.
    bool IsVisible() const { return IsLive(); }

    template <class T>
    static void DescribeCommon(io::TypeBuilder<T>& t) {
        t.Field("_material", &Renderer::_material);
    }

protected:
    Renderer() = default;
    std::shared_ptr<Material> _material;

private:
    bool _ownsMaterial = false;
};

// A mesh by name (primitive or model of the desktop front end).
class MeshRenderer : public Renderer {
public:
    const std::string& Mesh() const { return _mesh; }
    void SetMesh(std::string mesh) { _mesh = std::move(mesh); }
    static void Describe(io::TypeBuilder<MeshRenderer>& t);

protected:
    std::string _mesh;
};

// A flat picture in the world, tinted by its colour.
class SpriteRenderer final : public Renderer {
public:
    Color GetColor() const { return _color; }
    void SetColor(const Color& c) { _color = c; }
    const std::shared_ptr<Sprite>& GetSprite() const { return _sprite; }
    void SetSprite(std::shared_ptr<Sprite> s) { _sprite = std::move(s); }
    static void Describe(io::TypeBuilder<SpriteRenderer>& t);

private:
    Color _color = Color::White();
    std::shared_ptr<Sprite> _sprite;
};

// A deforming mesh with blend shapes; each weight is a percentage (0..100 for the modelled shape).
class SkinnedMeshRenderer final : public Renderer {
public:
    const std::string& Mesh() const { return _mesh; }
    int BlendShapeCount() const { return static_cast<int>(_weights.size()); }
    // Resizes the weights; new ones start at 0.
    void SetBlendShapeCount(int count);
    // Index outside 0..BlendShapeCount()-1: logged as an error and ignored (reads give 0).
    float GetBlendShapeWeight(int index) const;
    void SetBlendShapeWeight(int index, float weight);
    static void Describe(io::TypeBuilder<SkinnedMeshRenderer>& t);

protected:
    void Awake() override;

private:
    std::string _mesh;
    int _blendShapeCount = 1;
    std::vector<float> _weights = std::vector<float>(1, 0.0f);
};

}  // namespace tf::engine
