/*
 * Keeps a picture's pixels in one row-by-row array, sized once by the constructor and
 * bounds-checked on single-pixel access. SetPixel, SetPixels32 and Fill change that array and
 * raise the version, while Apply counts an upload and leaves pixels and version alone. Only
 * GetPixels32 checks the readable flag.
 */
#include "platform/render/texture.h"

#include <stdexcept>

#include <fmt/format.h>

namespace tf::engine {

Texture2D::Texture2D(int width, int height, std::string name) : _name(std::move(name)) {
    if (width <= 0 || height <= 0)
        throw std::invalid_argument(fmt::format("texture \"{}\": size {}x{} is not positive", _name, width, height));
    _width = width;
    _height = height;
    // Both factors are widened before multiplying, since the product can exceed int: 65536 x 65536
    // would overflow it.
    _pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), Color32{});
}

Color32 Texture2D::GetPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= _width || y >= _height)
        throw std::out_of_range(fmt::format("texture \"{}\": pixel ({}, {}) outside {}x{}", _name, x, y, _width, _height));
    // Row y starts at y * _width: in a texture 4 wide, pixel (1, 2) is element 2 * 4 + 1 = 9.
    return _pixels[static_cast<std::size_t>(y) * _width + x];
}

void Texture2D::SetPixel(int x, int y, Color32 c) {
    if (x < 0 || y < 0 || x >= _width || y >= _height)
        throw std::out_of_range(fmt::format("texture \"{}\": pixel ({}, {}) outside {}x{}", _name, x, y, _width, _height));
    _pixels[static_cast<std::size_t>(y) * _width + x] = c;
    ++_version;
}

std::vector<Color32> Texture2D::GetPixels32() const {
    if (!_readable) throw std::logic_error(fmt::format("texture \"{}\" is not readable", _name));
    return _pixels;
}

void Texture2D::SetPixels32(std::span<const Color32> pixels, int mipLevel) {
    if (mipLevel != 0)
        throw std::invalid_argument(fmt::format("texture \"{}\": mip level {} does not exist", _name, mipLevel));
    if (pixels.size() != _pixels.size())
        throw std::invalid_argument(fmt::format("texture \"{}\": {} pixels given for {}x{}", _name, pixels.size(),
                                                _width, _height));
    _pixels.assign(pixels.begin(), pixels.end());
    ++_version;
}

void Texture2D::Fill(Color32 c) {
    _pixels.assign(_pixels.size(), c);
    ++_version;
}

void Texture2D::Apply(bool updateMipmaps) {
    ++_uploads;
    _lastUploadMipmaps = updateMipmaps;
}

std::shared_ptr<Sprite> Sprite::Whole(std::shared_ptr<Texture2D> texture) {
    // The size is read before the next line moves the pointer away; texture must not be null.
    const Rect r{0.0f, 0.0f, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())};
    return Create(std::move(texture), r);
}

}  // namespace tf::engine
