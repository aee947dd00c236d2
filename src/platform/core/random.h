#pragma once
#include <cstdint>

#include "platform/core/math.h"

namespace tf::engine {

// The engine's random source: xoshiro128** seeded through splitmix64, with our own mappings so that a
// seed gives the same numbers on every standard library.
class RandomSource {
public:
    explicit RandomSource(std::uint64_t seed = 0) { Seed(seed); }
    void Seed(std::uint64_t seed);
    std::uint32_t NextU32();
    // [min, maxExclusive); min when the range is empty.
    int Range(int min, int maxExclusive);
    // [min, maxInclusive].
    float Range(float min, float maxInclusive);
    float Value() { return Range(0.0f, 1.0f); }

private:
    std::uint32_t _s[4];
};

// The current engine's random source.
struct Random {
    static int Range(int min, int maxExclusive);
    static float Range(float min, float maxInclusive);
    static float Value();
    static Vector3 InsideUnitSphere();
    static void InitState(std::uint64_t seed);
};

}  // namespace tf::engine
