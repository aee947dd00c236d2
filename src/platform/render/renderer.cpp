/*
 * Manages a renderer's material slot and the blend shape weights of skinned meshes. The slot holds
 * a shared material until GetMaterial() swaps in a private copy, and later calls return that same
 * copy until the slot is set again.
 */
#include "platform/render/renderer.h"

#include "platform/core/engine.h"

namespace tf::engine {

void Renderer::SetSharedMaterial(std::shared_ptr<Material> m) {
    _material = std::move(m);
    // Cleared whatever was passed in, so the next GetMaterial() clones again, even from a former
    // private copy.
    _ownsMaterial = false;
}

const std::shared_ptr<Material>& Renderer::GetMaterial() {
    if (!_ownsMaterial) {
        // A material named "Stone" yields "Stone (Instance)"; an empty slot yields "Default
        // (Instance)".
        const std::string base = _material ? _material->Name() : std::string("Default");
        _material = _material ? _material->Clone(base + " (Instance)") : std::make_shared<Material>(base + " (Instance)");
        _ownsMaterial = true;
    }
    return _material;
}

void MeshRenderer::Describe(io::TypeBuilder<MeshRenderer>& t) {
    t.Field("_mesh", &MeshRenderer::_mesh);
    DescribeCommon(t);
}

void SpriteRenderer::Describe(io::TypeBuilder<SpriteRenderer>& t) {
    t.Field("_color", &SpriteRenderer::_color);
    t.Field("_sprite", &SpriteRenderer::_sprite);
    DescribeCommon(t);
}

void SkinnedMeshRenderer::Describe(io::TypeBuilder<SkinnedMeshRenderer>& t) {
    t.Field("_mesh", &SkinnedMeshRenderer::_mesh);
    t.Field("_blendShapeCount", &SkinnedMeshRenderer::_blendShapeCount).Range(0, 256);
    DescribeCommon(t);
}

// Sizes the weights to the described count, setting them all to 0.
void SkinnedMeshRenderer::Awake() { _weights.assign(static_cast<std::size_t>(_blendShapeCount), 0.0f); }

void SkinnedMeshRenderer::SetBlendShapeCount(int count) {
    _blendShapeCount = count < 0 ? 0 : count;
    // Surviving weights keep their values: going from 3 to 5 adds two zeros, going back drops the
    // last two.
    _weights.resize(static_cast<std::size_t>(_blendShapeCount), 0.0f);
}

float SkinnedMeshRenderer::GetBlendShapeWeight(int index) const {
    // The limit is the size of the weights vector itself, so an accepted index is always inside
    // it.
    if (index < 0 || index >= BlendShapeCount()) {
        Log::Error("{} on \"{}\": blend shape {} does not exist (the mesh has {})", TypeName(), GetObject().Name(),
                   index, BlendShapeCount());
        return 0.0f;
    }
    return _weights[static_cast<std::size_t>(index)];
}

void SkinnedMeshRenderer::SetBlendShapeWeight(int index, float weight) {
    if (index < 0 || index >= BlendShapeCount()) {
        Log::Error("{} on \"{}\": blend shape {} does not exist (the mesh has {})", TypeName(), GetObject().Name(),
                   index, BlendShapeCount());
        return;
    }
    _weights[static_cast<std::size_t>(index)] = weight;
}

}  // namespace tf::engine
