/*
 * Stores a material's textures, offsets and scales in one map of slots keyed by property name.
 * Setters create a missing slot, while getters return defaults and leave the map alone.
 */
#include "platform/render/material.h"

namespace tf::engine {

// The copy has its own slots but points to the same textures. Its asset name is cleared because it
// is no longer the shared asset.
std::shared_ptr<Material> Material::Clone(std::string name) const {
    auto m = std::make_shared<Material>(*this);
    m->_name = std::move(name);
    m->_assetName.clear();
    return m;
}

// A new slot starts with defaults, so setting just an offset leaves a null texture and scale (1,
// 1), and HasProperty() then returns true.
Material::TextureSlot& Material::Slot(std::string_view property) {
    auto it = _textures.find(property);
    if (it == _textures.end()) it = _textures.emplace(std::string(property), TextureSlot{}).first;
    return it->second;
}

std::shared_ptr<Texture2D> Material::GetTexture(std::string_view property) const {
    auto it = _textures.find(property);
    return it == _textures.end() ? nullptr : it->second.texture;
}
void Material::SetTexture(std::string_view property, std::shared_ptr<Texture2D> texture) {
    Slot(property).texture = std::move(texture);
}
Vector2 Material::GetTextureOffset(std::string_view property) const {
    auto it = _textures.find(property);
    return it == _textures.end() ? Vector2{0.0f, 0.0f} : it->second.offset;
}
void Material::SetTextureOffset(std::string_view property, Vector2 offset) { Slot(property).offset = offset; }
Vector2 Material::GetTextureScale(std::string_view property) const {
    auto it = _textures.find(property);
    return it == _textures.end() ? Vector2{1.0f, 1.0f} : it->second.scale;
}
void Material::SetTextureScale(std::string_view property, Vector2 scale) { Slot(property).scale = scale; }

}  // namespace tf::engine
