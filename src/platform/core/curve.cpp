/*
 * Samples a value from keyframes at a given time. The constructor sorts the keys by time before it
 * fills in missing tangents, and evaluation depends on that order for its clamping and binary
 * search.
 */
#include "platform/core/curve.h"

#include <algorithm>

namespace tf::engine {

AnimationCurve::AnimationCurve(std::vector<Key> keys, Mode mode) : _keys(std::move(keys)), _mode(mode) {
    // Stable, so keys that share a time keep the order they were given in.
    std::stable_sort(_keys.begin(), _keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    ComputeAutoTangents();
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    return AnimationCurve({{t0, v0}, {t1, v1}}, Mode::Linear);
}

void AnimationCurve::ComputeAutoTangents() {
    const std::size_t n = _keys.size();
    for (std::size_t i = 0; i < n; ++i) {
        Key& k = _keys[i];
        if (!k.autoTangents) continue;
        float slope = 0.0f;
        if (n > 1) {
            const Key& a = _keys[i == 0 ? 0 : i - 1];
            // The neighbours on both sides, or the key itself at an end. For keys (0, 0), (1, 2)
            // and (4, 6) the middle slope is 6 / 4 = 1.5 and the first is 2 / 1 = 2.
            const Key& b = _keys[i + 1 == n ? n - 1 : i + 1];
            const float dt = b.time - a.time;
            slope = dt > 0.0f ? (b.value - a.value) / dt : 0.0f;
        }
        k.inTangent = k.outTangent = slope;
    }
}

float AnimationCurve::Evaluate(float time) const {
    if (_keys.empty()) return 0.0f;
    if (time <= _keys.front().time) return _keys.front().value;
    if (time >= _keys.back().time) return _keys.back().value;
    // The first key later than `time`. The clamps above rule out both ends, so the key before it
    // exists.
    auto it = std::upper_bound(_keys.begin(), _keys.end(), time, [](float t, const Key& k) { return t < k.time; });
    const Key& b = *it;
    const Key& a = *(it - 1);
    const float dt = b.time - a.time;
    if (dt <= 0.0f) return b.value;
    const float u = (time - a.time) / dt;
    if (_mode == Mode::Linear) return a.value + (b.value - a.value) * u;
    const float u2 = u * u, u3 = u2 * u;
    const float h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u, h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
    // Tangents are slopes per unit of time, so dt scales them to the segment. At u = 0.5 the four
    // weights are 0.5, 0.125, 0.5 and -0.125.
    return h00 * a.value + h10 * dt * a.outTangent + h01 * b.value + h11 * dt * b.inTangent;
}

}  // namespace tf::engine
