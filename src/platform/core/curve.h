#pragma once
#include <vector>

namespace tf::engine {

// A function of one variable through keyframes: linear between keys, or smooth (cubic Hermite with
// the given tangents, automatic ones where a key has none). Clamped outside the first and last key.
class AnimationCurve {
public:
    enum class Mode { Linear, Smooth };
    struct Key {
        float time = 0.0f;
        float value = 0.0f;
        float inTangent = 0.0f;
        float outTangent = 0.0f;
        bool autoTangents = true;
    };

    AnimationCurve() = default;
    AnimationCurve(std::vector<Key> keys, Mode mode = Mode::Smooth);
    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    static AnimationCurve Constant(float value) { return AnimationCurve({{0.0f, value}}, Mode::Linear); }

    float Evaluate(float time) const;
    const std::vector<Key>& Keys() const { return _keys; }
    Mode GetMode() const { return _mode; }
    bool Empty() const { return _keys.empty(); }

private:
    void ComputeAutoTangents();
    std::vector<Key> _keys;
    Mode _mode = Mode::Smooth;
};

}  // namespace tf::engine
