#pragma once
// Loops of plain element-wise arithmetic over the particles, included by each lane file so that the
// compiler widens them to that file's lanes; wider lanes give the same bits here, as every element
// takes the same operations in the same order. Internal linkage, as in lanes.h.
#include <cstddef>

namespace tf::engine {
namespace {

inline void Predict(const float* __restrict x, const float* __restrict y, const float* __restrict z, float* __restrict px,
             float* __restrict py, float* __restrict pz, float* __restrict vx, float* __restrict vy,
             float* __restrict vz, const float* __restrict damp, std::size_t n, float gx, float gy, float gz,
             float h) {
    for (std::size_t i = 0; i < n; ++i) {
        vx[i] = vx[i] * damp[i] + gx;
        vy[i] = vy[i] * damp[i] + gy;
        vz[i] = vz[i] * damp[i] + gz;
        px[i] = x[i] + vx[i] * h;
        py[i] = y[i] + vy[i] * h;
        pz[i] = z[i] + vz[i] * h;
    }
}

inline void Advance(float* __restrict x, float* __restrict y, float* __restrict z, const float* __restrict px,
             const float* __restrict py, const float* __restrict pz, float* __restrict vx, float* __restrict vy,
             float* __restrict vz, std::size_t n, float invH) {
    for (std::size_t i = 0; i < n; ++i) {
        vx[i] = (px[i] - x[i]) * invH;
        vy[i] = (py[i] - y[i]) * invH;
        vz[i] = (pz[i] - z[i]) * invH;
        x[i] = px[i];
        y[i] = py[i];
        z[i] = pz[i];
    }
}

// Advance and the next substep's Predict: the same operations per particle in the same order, one walk
// over the arrays instead of two.
inline void AdvancePredict(float* __restrict x, float* __restrict y, float* __restrict z, float* __restrict px,
                    float* __restrict py, float* __restrict pz, float* __restrict vx, float* __restrict vy,
                    float* __restrict vz, const float* __restrict damp, std::size_t n, float invH, float gx,
                    float gy, float gz, float h) {
    for (std::size_t i = 0; i < n; ++i) {
        const float ax = (px[i] - x[i]) * invH, ay = (py[i] - y[i]) * invH, az = (pz[i] - z[i]) * invH;
        x[i] = px[i];
        y[i] = py[i];
        z[i] = pz[i];
        vx[i] = ax * damp[i] + gx;
        vy[i] = ay * damp[i] + gy;
        vz[i] = az * damp[i] + gz;
        px[i] = x[i] + vx[i] * h;
        py[i] = y[i] + vy[i] * h;
        pz[i] = z[i] + vz[i] * h;
    }
}

// x - x is NaN exactly when x is not finite.
inline bool AnyNotFinite(const float* __restrict x, const float* __restrict y, const float* __restrict z, std::size_t n) {
    int bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = (x[i] - x[i]) + (y[i] - y[i]) + (z[i] - z[i]);
        bad |= static_cast<int>(t != t);
    }
    return bad != 0;
}

inline void Stretches(const float* __restrict x, const float* __restrict y, const float* __restrict z, std::size_t n,
               float spacing, float* __restrict out) {
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const float dx = x[i + 1] - x[i], dy = y[i + 1] - y[i], dz = z[i + 1] - z[i];
        out[i] = __builtin_sqrtf(dx * dx + dy * dy + dz * dz) / spacing;
    }
}

inline bool AllWithin(const float* __restrict x, const float* __restrict y, const float* __restrict z,
               const float* __restrict sx, const float* __restrict sy, const float* __restrict sz, std::size_t n,
               float limit) {
    int far = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float dx = x[i] - sx[i], dy = y[i] - sy[i], dz = z[i] - sz[i];
        far |= static_cast<int>(!(dx * dx + dy * dy + dz * dz <= limit));
    }
    return far == 0;
}

}  // namespace
}  // namespace tf::engine
