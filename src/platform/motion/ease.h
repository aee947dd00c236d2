#pragma once
#include <array>
#include <string_view>
#include <utility>

namespace tf::engine {

// Shapes of a tween's progress over its normalised time.
enum class Ease {
    Linear,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InSine,
    OutSine,
    InOutSine,
};

// What a tween uses when none is set: fast at first, settling gently, which suits UI and world moves.
inline constexpr Ease kDefaultEase = Ease::OutQuad;

// Eased progress for t in [0, 1]; 0 gives 0 and 1 gives 1 for every ease.
float Evaluate(Ease ease, float t);

}  // namespace tf::engine

namespace tf::engine::io {
template <class E>
struct EnumInfo;
template <>
struct EnumInfo<Ease> {
    static constexpr std::array<std::pair<std::string_view, Ease>, 10> kValues{{
        {"Linear", Ease::Linear},
        {"InQuad", Ease::InQuad},
        {"OutQuad", Ease::OutQuad},
        {"InOutQuad", Ease::InOutQuad},
        {"InCubic", Ease::InCubic},
        {"OutCubic", Ease::OutCubic},
        {"InOutCubic", Ease::InOutCubic},
        {"InSine", Ease::InSine},
        {"OutSine", Ease::OutSine},
        {"InOutSine", Ease::InOutSine},
    }};
};
}  // namespace tf::engine::io
