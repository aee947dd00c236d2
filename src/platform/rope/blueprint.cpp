/*
 * Checks a blueprint's numbers in a fixed order and returns a message for the first one refused,
 * which SimulatedRope::OnEnable logs before leaving the rope out of the solver.
 */
#include "platform/rope/blueprint.h"

#include <cmath>

#include <fmt/format.h>

namespace tf::engine {

std::string RopeBlueprint::Validate() const {
    // The finite test is needed for infinity, which would pass v > 0 alone.
    auto positive = [](float v) { return std::isfinite(v) && v > 0.0f; };
    auto nonNegative = [](float v) { return std::isfinite(v) && v >= 0.0f; };
    if (_particleCount < 2) return fmt::format("_particleCount must be at least 2, found {}", _particleCount);
    if (!positive(_spacing)) return fmt::format("_spacing must be positive, found {}", _spacing);
    if (!positive(_particleRadius)) return fmt::format("_particleRadius must be positive, found {}", _particleRadius);
    if (!positive(_particleMass)) return fmt::format("_particleMass must be positive, found {}", _particleMass);
    if (!nonNegative(_stretchCompliance))
        return fmt::format("_stretchCompliance must be zero or more, found {}", _stretchCompliance);
    if (!nonNegative(_bendCompliance)) return fmt::format("_bendCompliance must be zero or more, found {}", _bendCompliance);
    // Negated so that NaN, which fails every comparison, is refused; infinity passes, and then no
    // stretch is ever beyond the limit.
    if (!(_tearResistance > 1.0f)) return fmt::format("_tearResistance must be above 1, found {}", _tearResistance);
    if (!nonNegative(_tearDelay)) return fmt::format("_tearDelay must be zero or more, found {}", _tearDelay);
    if (!nonNegative(_damping)) return fmt::format("_damping must be zero or more, found {}", _damping);
    return {};
}

}  // namespace tf::engine
