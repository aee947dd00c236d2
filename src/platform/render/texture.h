#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/core/math.h"

namespace tf::engine {

// A picture of 4-byte pixels, rows from the bottom up, each row from the left column to the right.
// Pixel writes change the CPU copy only; Apply() hands it to the graphics device (headless: counted).
class Texture2D {
public:
    Texture2D(int width, int height, std::string name = {});

    int Width() const { return _width; }
    int Height() const { return _height; }
    const std::string& Name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }
    // The name it was loaded under from the asset folder; empty for textures made in code or inline.
    const std::string& AssetName() const { return _assetName; }
    void SetAssetName(std::string name) { _assetName = std::move(name); }
    // Textures made from files may forbid CPU reads (the desktop front end then keeps them on the device).
    bool IsReadable() const { return _readable; }
    void SetReadable(bool readable) { _readable = readable; }

    Color32 GetPixel(int x, int y) const;
    void SetPixel(int x, int y, Color32 c);
    // All pixels, row after row. Throws std::logic_error on a texture that is not readable.
    std::vector<Color32> GetPixels32() const;
    std::span<const Color32> Pixels() const { return _pixels; }
    // Replaces all pixels; the count must equal Width() × Height() (else std::invalid_argument).
    // Only mip level 0 exists.
    void SetPixels32(std::span<const Color32> pixels, int mipLevel = 0);
    // What SetPixels32 of the pixels the texture already holds would do, for a writer that knows they are
    // those: counts as a write (Version() grows) without copying them.
    void RewritePixels() { ++_version; }
    void Fill(Color32 c);

    // Uploads the pixels to the device. `updateMipmaps` is recorded for the front end.
    void Apply(bool updateMipmaps = true);
    int UploadCount() const { return _uploads; }
    bool LastUploadUpdatedMipmaps() const { return _lastUploadMipmaps; }
    // Grows with each pixel write; lets the front end skip unchanged textures.
    std::uint32_t Version() const { return _version; }

private:
    int _width, _height;
    std::string _name;
    std::string _assetName;
    std::vector<Color32> _pixels;
    bool _readable = true;
    int _uploads = 0;
    bool _lastUploadMipmaps = false;
    std::uint32_t _version = 1;
};

struct Rect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A region of a texture shown as one picture, with the pivot as a fraction of the region (0.5, 0.5: centre).
class Sprite {
public:
    Sprite(std::shared_ptr<Texture2D> texture, Rect rect, Vector2 pivot = {0.5f, 0.5f})
        : _texture(std::move(texture)), _rect(rect), _pivot(pivot) {}
    static std::shared_ptr<Sprite> Create(std::shared_ptr<Texture2D> texture, Rect rect,
                                          Vector2 pivot = {0.5f, 0.5f}) {
        return std::make_shared<Sprite>(std::move(texture), rect, pivot);
    }
    // The whole texture, pivot at the centre.
    static std::shared_ptr<Sprite> Whole(std::shared_ptr<Texture2D> texture);

    const std::shared_ptr<Texture2D>& Texture() const { return _texture; }
    Rect GetRect() const { return _rect; }
    Vector2 Pivot() const { return _pivot; }

private:
    std::shared_ptr<Texture2D> _texture;
    Rect _rect;
    Vector2 _pivot;
};

}  // namespace tf::engine
