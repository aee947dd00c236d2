/*
 * Draws the teams' shares by painting columns of a pixel array and sending it to a texture.
 * CreateBlank must come first: it fills the array from the template and gives the image its own
 * texture. Colorize then turns points into percentages and has ColorRect paint one block per team,
 * each starting where the shares before it end. Records of painted columns and of the last written
 * texture let ColorRect skip work between redraws. The end of the game hides the bar.
 */
#include "presentation/multi_color_slider.h"

#include <algorithm>
#include <cmath>

#include "match/team.h"
#include "match/winner_decider.h"

namespace tf {

void MultiColorSlider::Describe(io::TypeBuilder<MultiColorSlider>& t) {
    t.Field("_image", &MultiColorSlider::_image);
    t.Field("_sprite", &MultiColorSlider::_sprite);
    t.Field("_decider", &MultiColorSlider::_decider);
}

void MultiColorSlider::OnEnable() {
    if (_decider) _gameEnded = _decider->GameEnded.Connect<&MultiColorSlider::OnGameEnded>(this);
}

void MultiColorSlider::OnDisable() { _gameEnded.Disconnect(); }

void MultiColorSlider::OnGameEnded() {
    GetObject().SetActive(false);
}

void MultiColorSlider::CreateBlank() {
    const std::string& name = GetObject().Name();
    if (!_image || !_sprite || !_sprite->Texture()) {
        Log::Error("share bar \"{}\": needs an image and a template sprite", name);
        return;
    }
    const engine::Texture2D& source = *_sprite->Texture();
    const engine::Rect rect = _sprite->GetRect();
    const int width = static_cast<int>(rect.width), height = static_cast<int>(rect.height);
    // Rows of the pixel array line up with the bar's columns only when the texture is the rectangle.
    if (!source.IsReadable() || width != source.Width() || height != source.Height()) {
        Log::Error(
            "share bar \"{}\": the template texture \"{}\" ({}x{}) must be readable and exactly the "
            "sprite's rectangle ({}x{})",
            name, source.Name(), source.Width(), source.Height(), width, height);
        return;
    }
    // The bar gets a texture of its own, so that painting does not alter the template.
    auto texture = std::make_shared<engine::Texture2D>(width, height, source.Name() + " (share bar)");
    _tempSprite = engine::Sprite::Create(texture, rect, _sprite->Pivot());
    _colors = source.GetPixels32();
    // The fresh pixels hold the template's colours again. A width of 0 makes ColorRect drop its
    // column records, which would otherwise pass over columns as already painted.
    _paintedWidth = 0;
    _written.reset();
    texture->SetPixels32(_colors, 0);
    _image->SetSprite(_tempSprite);
}

void MultiColorSlider::Colorize(const std::vector<Team*>& teams) {
    float sum = 0.0f;
    for (const Team* team : teams) sum += team->Points();

    int drawn = 0;
    int total = 0;  // not reset after an excess: every later team has one too
    for (Team* team : teams) {
        // Three teams with 100 points each: 33.3 percent rounds up to 34, so the totals run 34,
        // 68, 102. The third has an excess of 2, is asked for int(300 * 2 / 100) = 6 points and is
        // drawn at 32 percent. The zero test avoids dividing by an empty sum.
        int share = sum == 0.0f ? 0 : static_cast<int>(std::ceil(team->Points() / sum * 100.0f));
        total += share;
        if (total > 100) {
            const int excess = total - 100;
            int taken = 0;
            team->TakePoints(static_cast<int>(sum * static_cast<float>(excess) / 100.0f), taken);
            share -= excess;
        }
        ColorRect(Color(team->Color()), _colors, share, GetXPixelIndex(drawn));
        drawn += share;
    }
}

Color32 MultiColorSlider::ColorBytes(const Color& color) {
    auto channel = [](float v) {
        const float x = std::clamp(v, 0.0f, 1.0f) * 255.0f;
        const float floor = std::floor(x);
        const float rest = x - floor;
        int byte = static_cast<int>(floor);
        // 0.5 gives 127.5, and 127 is odd, so the byte is 128; 126.5 would stay at 126.
        if (rest > 0.5f || (rest == 0.5f && byte % 2 != 0)) ++byte;
        return static_cast<std::uint8_t>(byte);
    };
    return {channel(color.r), channel(color.g), channel(color.b), channel(color.a)};
}

int MultiColorSlider::ShownWidth() const {
    const engine::Sprite* shown = _image ? _image->GetSprite().get() : nullptr;
    return shown ? static_cast<int>(shown->GetRect().width) : 0;
}

int MultiColorSlider::GetXPixelIndex(int percent) const {
    // Multiplied before dividing: 34 percent of 128 columns is 43, while 34 / 100 alone would be
    // 0.
    return percent * ShownWidth() / 100;
}

void MultiColorSlider::ColorRect(const Color& color, std::vector<Color32>& pixels, int percent,
                                 int startPoint) {
    const int width = ShownWidth();
    const int count = GetXPixelIndex(percent);
    // What a column was last painted with, and what the texture holds, are known only for the working pixels.
    const bool known = &pixels == &_colors;
    bool changed = false;
    if (count > 0 && width > 0) {
        const Color32 bytes = ColorBytes(color);
        const std::size_t size = pixels.size();
        const auto w = static_cast<std::size_t>(width);
        if (!known || width != _paintedWidth) {
            _painted.assign(w, std::nullopt);
            // Records made for other pixels say nothing about the working ones, so 0 forces a
            // fresh start on the next working call.
            _paintedWidth = known ? width : 0;
        }
        const auto end = static_cast<std::size_t>(std::min(startPoint + count, width));
        for (auto x = static_cast<std::size_t>(std::max(startPoint, 0)); x < end;) {
            if (_painted[x] == bytes) {
                ++x;
                continue;
            }
            std::size_t runEnd = x;
            // Neighbouring columns that need the colour are gathered into one run, so the rows are
            // walked once per run. At width 4, columns 1 and 2 touch pixels 1, 2, 5, 6, 9, 10 and
            // so on.
            for (; runEnd < end && _painted[runEnd] != bytes; ++runEnd) _painted[runEnd] = bytes;
            changed = true;
            // Row by row, as the pixels lie: each pixel is decided by itself alone.
            for (std::size_t row = 0; row < size; row += w)
                for (std::size_t i = row + x, last = std::min(row + runEnd, size); i < last; ++i)
                    if (pixels[i].a != 0) pixels[i] = bytes;
            x = runEnd;
        }
    }
    if (changed) _written.reset();  // no texture holds these pixels now, whether or not one is written below
    // The bar shows only what reaches the device; a bar that was never prepared has nothing to show.
    const engine::Sprite* shown = _image ? _image->GetSprite().get() : nullptr;
    const std::shared_ptr<engine::Texture2D>* held = shown ? &shown->Texture() : nullptr;
    engine::Texture2D* texture = held ? held->get() : nullptr;
    if (!texture || pixels.empty()) return;
    if (pixels.size() !=
        static_cast<std::size_t>(texture->Width()) * static_cast<std::size_t>(texture->Height()))
        return;
    // An expired weak pointer locks to null and cannot equal the held texture. A different version
    // means the texture was changed elsewhere, so the pixels are handed over in full.
    if (known && texture->Version() == _writtenVersion && _written.lock() == *held)
        texture->RewritePixels();
    else
        texture->SetPixels32(pixels, 0);
    if (known) {
        _written = *held;
        // Read after the write, so that the write itself does not count as a change from
        // elsewhere.
        _writtenVersion = texture->Version();
    }
    texture->Apply(false);
}

}  // namespace tf
