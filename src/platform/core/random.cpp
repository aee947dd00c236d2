/*
 * Turns a 64-bit seed into a repeatable stream of numbers: the seed is spread over four 32-bit
 * words, each draw steps those words, and the Range mappings turn raw draws into ints or floats.
 * The static wrappers at the end draw from the current engine's source, so all their callers share
 * one sequence. One draw more or less therefore shifts every number that follows.
 */
#include "platform/core/random.h"

#include "platform/core/engine.h"

namespace tf::engine {
namespace {
std::uint64_t SplitMix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
inline std::uint32_t Rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
}  // namespace

void RandomSource::Seed(std::uint64_t seed) {
    std::uint64_t x = seed;
    const std::uint64_t a = SplitMix64(x), b = SplitMix64(x);
    _s[0] = static_cast<std::uint32_t>(a);
    _s[1] = static_cast<std::uint32_t>(a >> 32);
    _s[2] = static_cast<std::uint32_t>(b);
    _s[3] = static_cast<std::uint32_t>(b >> 32);
    // From an all-zero state the xors, shifts and rotates give zeros again, so the stream would be
    // 0 for ever.
    if ((_s[0] | _s[1] | _s[2] | _s[3]) == 0) _s[0] = 1;
}

std::uint32_t RandomSource::NextU32() {
    const std::uint32_t result = Rotl(_s[1] * 5, 7) * 9;
    const std::uint32_t t = _s[1] << 9;
    _s[2] ^= _s[0];
    _s[3] ^= _s[1];
    _s[1] ^= _s[2];
    _s[0] ^= _s[3];
    _s[2] ^= t;
    _s[3] = Rotl(_s[3], 11);
    return result;
}

int RandomSource::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    // Widened before subtracting: from -2147483648 to 2147483647 the span is 4294967295, too big
    // for int but not for 32 unsigned bits.
    const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(maxExclusive) - min);
    // Lemire's multiply-and-reject: unbiased without a division in the common case.
    std::uint64_t m = static_cast<std::uint64_t>(NextU32()) * span;
    auto low = static_cast<std::uint32_t>(m);
    if (low < span) {
        // This is 2^32 mod span through unsigned wraparound: 4 for a span of 6. Rejecting low
        // halves below it leaves each result equally many draws.
        const std::uint32_t threshold = (0u - span) % span;
        while (low < threshold) {
            m = static_cast<std::uint64_t>(NextU32()) * span;
            low = static_cast<std::uint32_t>(m);
        }
    }
    return static_cast<int>(static_cast<std::int64_t>(min) + static_cast<std::int64_t>(m >> 32));
}

float RandomSource::Range(float min, float maxInclusive) {
    // 24 random bits over 2^24 - 1 steps: both ends can come out.
    const std::uint32_t bits = NextU32() >> 8;
    // The top draw returns the end itself, so reaching it does not depend on u rounding to exactly
    // 1.
    if (bits == 0xFFFFFFu) return maxInclusive;
    // Blend in double: no overflow for far-apart ends, and rounding cannot step outside them.
    const double u = static_cast<double>(bits) * (1.0 / 16777215.0);
    const auto v = static_cast<float>(static_cast<double>(min) * (1.0 - u) + static_cast<double>(maxInclusive) * u);
    const float lo = min < maxInclusive ? min : maxInclusive, hi = min < maxInclusive ? maxInclusive : min;
    return v < lo ? lo : (v > hi ? hi : v);
}

static RandomSource& Current() { return Engine::Require().Rng(); }

int Random::Range(int min, int maxExclusive) { return Current().Range(min, maxExclusive); }
float Random::Range(float min, float maxInclusive) { return Current().Range(min, maxInclusive); }
float Random::Value() { return Current().Value(); }
void Random::InitState(std::uint64_t seed) { Current().Seed(seed); }
Vector3 Random::InsideUnitSphere() {
    auto& r = Current();
    for (;;) {
        // Braces fix the draw order as x, y, z. Points outside the sphere are drawn again, so the
        // number of draws varies per call.
        Vector3 v{r.Range(-1.0f, 1.0f), r.Range(-1.0f, 1.0f), r.Range(-1.0f, 1.0f)};
        if (glm::dot(v, v) <= 1.0f) return v;
    }
}

}  // namespace tf::engine
