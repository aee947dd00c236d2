#pragma once
// Materials, textures and sprites in scene data. A field holding one is written as
//   texture:  "texture:Name"  (assets/textures/Name.png, shared by every user in the match)
//             {"size": [w, h], "fill": [r, g, b, a], "name": "..."}  (a new solid texture)
//   sprite:   a texture value (the whole texture, pivot at the centre), or
//             {"texture": <texture>, "rect": [x, y, w, h], "pivot": [px, py]}
//   material: "material:Name"  (assets/materials/Name.json, shared by every user in the match), or inline
//             {"name": "...", "color": [r, g, b, a], "textures": {"_MainTex": <texture> |
//              {"texture": <texture>, "offset": [x, y], "scale": [x, y]}}}
// or null for none. Colours are bytes, as everywhere in scene data. A material file holds one inline value.
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io/registry.h"
#include "platform/render/material.h"
#include "platform/render/texture.h"

namespace tf::engine {

// A broken or missing asset file; the message names the file (and line and column when known).
class AssetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The match's named materials and textures, each loaded once on first use and then shared.
class RenderAssets {
public:
    // The folder holding materials/ and textures/; "assets" (relative to the working folder) by default.
    void SetDirectory(std::filesystem::path dir) { _dir = std::move(dir); }
    const std::filesystem::path& Directory() const { return _dir; }

    // Throw AssetError for an invalid name, a missing or broken file.
    std::shared_ptr<Material> GetMaterial(std::string_view name);
    std::shared_ptr<Texture2D> GetTexture(std::string_view name);
    // Registers an asset made in code under a name (tests, generated pictures).
    void Add(std::string name, std::shared_ptr<Material> m) { _materials[std::move(name)] = std::move(m); }
    void Add(std::string name, std::shared_ptr<Texture2D> t) { _textures[std::move(name)] = std::move(t); }

    // The decoded textures made from data (files, and inline ones while something holds them) may take
    // at most this many bytes at once; the one that would pass it is refused. Files stay loaded for the
    // match, so the budget covers every scene it has played.
    static constexpr std::size_t kTextureBudget = std::size_t{512} << 20;
    void SetTextureBudget(std::size_t bytes) { _budget = bytes; }
    // Bytes held now by textures made from data.
    std::size_t TextureBytes();
    // Throws AssetError naming `what` when `bytes` more would pass the budget; else counts `texture`.
    void AdmitTexture(std::size_t bytes, const std::string& what);
    void HoldTexture(const std::shared_ptr<Texture2D>& texture, std::size_t bytes);

private:
    void ForgetReleasedTextures();

    std::filesystem::path _dir = "assets";
    std::size_t _budget = kTextureBudget;
    std::vector<std::pair<std::weak_ptr<Texture2D>, std::size_t>> _held;
    std::size_t _heldBytes = 0;  // of _held, those released since the last look included
    std::size_t _heldAtLastLook = 0;
    std::map<std::string, std::shared_ptr<Material>, std::less<>> _materials;
    std::map<std::string, std::shared_ptr<Texture2D>, std::less<>> _textures;
};

// An asset name is one path component of letters, digits, '_', '-', ' ' and '.' (not leading), so that a
// name from data can never reach outside the asset folder.
bool IsValidAssetName(std::string_view name);

// The largest width and height of a texture, inline or from a file.
constexpr int kMaxTextureSize = 8192;

// Decodes a PNG file into an RGBA texture, rows bottom-up. Throws AssetError naming the file for anything
// that is not a PNG of 1..kMaxTextureSize pixels each way, checked from its header before decoding.
std::shared_ptr<Texture2D> LoadTextureFile(const std::filesystem::path& file, std::string name);
// The same from the file's bytes; `file` is what errors name.
std::shared_ptr<Texture2D> DecodeTexture(std::string_view bytes, std::string name, const std::string& file);

}  // namespace tf::engine

namespace tf::engine::io {

template <>
struct Codec<std::shared_ptr<Texture2D>> {
    static void Read(const Value& v, std::shared_ptr<Texture2D>& out, ReadContext& ctx);
    static Value Write(const std::shared_ptr<Texture2D>& t);
};
template <>
struct Codec<std::shared_ptr<Sprite>> {
    static void Read(const Value& v, std::shared_ptr<Sprite>& out, ReadContext& ctx);
    static Value Write(const std::shared_ptr<Sprite>& s);
};
template <>
struct Codec<std::shared_ptr<Material>> {
    static void Read(const Value& v, std::shared_ptr<Material>& out, ReadContext& ctx);
    static Value Write(const std::shared_ptr<Material>& m);
};

// Fails unless every key of object `v` is one of `allowed`.
void CheckKeys(const Value& v, std::initializer_list<std::string_view> allowed, ReadContext& ctx);

}  // namespace tf::engine::io
