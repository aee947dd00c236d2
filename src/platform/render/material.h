#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/math.h"
#include "platform/render/texture.h"

namespace tf::engine {

// How a surface is drawn: a main colour and textures by shader property name, each with an offset and a
// scale of its texture coordinates. A material is either a shared asset (many renderers draw with it) or
// a renderer's own instance (a copy made the first time the renderer's material is written).
class Material {
public:
    static constexpr std::string_view kMainTexture = "_MainTex";

    explicit Material(std::string name = {}) : _name(std::move(name)) {}
    // A copy with its own state: what an instance starts from.
    std::shared_ptr<Material> Clone(std::string name) const;

    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    // The name it was loaded under from the asset folder; empty for instances and inline materials.
    const std::string& AssetName() const { return _assetName; }
    void SetAssetName(std::string name) { _assetName = std::move(name); }

    Color GetColor() const { return _color; }
    void SetColor(const Color& c) { _color = c; }

    std::shared_ptr<Texture2D> GetTexture(std::string_view property) const;
    void SetTexture(std::string_view property, std::shared_ptr<Texture2D> texture);
    // (0, 0) for a property never set.
    Vector2 GetTextureOffset(std::string_view property) const;
    void SetTextureOffset(std::string_view property, Vector2 offset);
    // (1, 1) for a property never set.
    Vector2 GetTextureScale(std::string_view property) const;
    void SetTextureScale(std::string_view property, Vector2 scale);
    bool HasProperty(std::string_view property) const { return _textures.find(property) != _textures.end(); }

    std::shared_ptr<Texture2D> MainTexture() const { return GetTexture(kMainTexture); }
    void SetMainTexture(std::shared_ptr<Texture2D> t) { SetTexture(kMainTexture, std::move(t)); }
    Vector2 MainTextureOffset() const { return GetTextureOffset(kMainTexture); }
    void SetMainTextureOffset(Vector2 o) { SetTextureOffset(kMainTexture, o); }

    struct TextureSlot {
        std::shared_ptr<Texture2D> texture;
        Vector2 offset{0.0f, 0.0f};
        Vector2 scale{1.0f, 1.0f};
    };
    // Ordered by property name, so the front end and state hashes visit them the same way every run.
    const std::map<std::string, TextureSlot, std::less<>>& Textures() const { return _textures; }

private:
    TextureSlot& Slot(std::string_view property);

    std::string _name;
    std::string _assetName;
    Color _color = Color::White();
    std::map<std::string, TextureSlot, std::less<>> _textures;
};

}  // namespace tf::engine
