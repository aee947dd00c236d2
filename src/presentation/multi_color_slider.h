#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "platform/game_api.h"
#include "platform/render/texture.h"
#include "platform/ui/widgets.h"

namespace tf {

class Team;
class WinnerDecider;

// The bar that shows how the match's points are shared: from left to right one block of columns per
// team, in the team's colour, as wide as its share. It recolours a copy of a template picture and leaves
// the template's transparent pixels (outline, rounded ends) as they are.
class MultiColorSlider : public Component {
public:
    // Prepares the working copy of the template; once, before the first redraw.
    void CreateBlank();
    // Redraws the bar for `teams` in list order. Shares are rounded up, so the total can pass 100: each
    // team from there gives up its excess points (until the next summing) and is drawn narrower.
    void Colorize(const std::vector<Team*>& teams);

    // The working copy shown by the image; null before CreateBlank.
    const std::shared_ptr<engine::Sprite>& TempSprite() const { return _tempSprite; }
    // A colour as four bytes: each channel clamped to 0..1, times 255, rounded to the nearest integer
    // with halves to the even one.
    static Color32 ColorBytes(const Color& color);

    static void Describe(io::TypeBuilder<MultiColorSlider>& t);

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void ColorRect(const Color& color, std::vector<Color32>& pixels, int percent, int startPoint);
    // The column at `percent` of the shown sprite's width (integer arithmetic, truncated).
    int GetXPixelIndex(int percent) const;
    int ShownWidth() const;
    void OnGameEnded();

    Ref<engine::Image> _image;
    std::shared_ptr<engine::Sprite> _sprite;
    Ref<WinnerDecider> _decider;
    std::shared_ptr<engine::Sprite> _tempSprite;
    std::vector<Color32> _colors;  // row after row, each from the left column; kept from redraw to redraw
    // Per column of `_colors` at `_paintedWidth` columns a row: the colour it was last painted with. Painting
    // a column again with that colour changes no pixel, which spares most redraws the walk over the bar.
    std::vector<std::optional<Color32>> _painted;
    int _paintedWidth = 0;
    // The texture `_colors` were last written into, and its version right after: while both hold and
    // nothing was painted since, the texture holds `_colors` already.
    std::weak_ptr<engine::Texture2D> _written;
    std::uint32_t _writtenVersion = 0;
    Connection _gameEnded;  // OnGameEnded on the decider's GameEnded while enabled
};

}  // namespace tf
