/*
 * Maps normalised time to eased progress with one stateless formula per curve. Times at or beyond
 * either end return exactly 0 or 1 before a formula runs, so rounding in the sine curves never
 * reaches a tween's end values.
 */
#include "platform/motion/ease.h"

#include <cmath>
#include <numbers>

#include "platform/core/trig.h"

namespace tf::engine {

float Evaluate(Ease ease, float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    constexpr float pi = std::numbers::pi_v<float>;
    switch (ease) {
        case Ease::Linear: return t;
        case Ease::InQuad: return t * t;
        case Ease::OutQuad: return t * (2.0f - t);
        // At t = 0.75 the second half gives 1 - 2 * 0.25 * 0.25 = 0.875.
        case Ease::InOutQuad: return t < 0.5f ? 2.0f * t * t : 1.0f - 2.0f * (1.0f - t) * (1.0f - t);
        case Ease::InCubic: return t * t * t;
        case Ease::OutCubic: {
            const float u = 1.0f - t;
            return 1.0f - u * u * u;
        }
        case Ease::InOutCubic: {
            if (t < 0.5f) return 4.0f * t * t * t;
            const float u = 1.0f - t;
            return 1.0f - 4.0f * u * u * u;
        }
        case Ease::InSine: return 1.0f - Cos(t * pi * 0.5f);
        case Ease::OutSine: return Sin(t * pi * 0.5f);
        case Ease::InOutSine: return 0.5f * (1.0f - Cos(t * pi));
    }
    return t;
}

}  // namespace tf::engine
