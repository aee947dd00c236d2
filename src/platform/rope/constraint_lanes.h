#pragma once
// The constraint passes at a lane width W (1, 4 or 8), included by each lane file. XPBD projection of
// the distance constraint between particles a and b:
// dλ = (-C - α̃λ) / (w_a + w_b + α̃), with the inverse denominator precomputed (0: no constraint).
// Written without branches, every lane the scalar operations in the scalar order.
#include "platform/rope/kernels.h"
#include "platform/rope/lanes.h"

namespace tf::engine {
namespace {

inline float Masked(float v, std::uint32_t mask) {
    return __builtin_bit_cast(float, __builtin_bit_cast(std::uint32_t, v) & mask);
}

// kMultipliers false: every multiplier is zero when read and never read again (one pass per substep), so
// that alpha * lambda is +0 for a finite alpha and taking it away changes nothing.
template <bool kMultipliers>
TF_ROPE_INLINE void ProjectOne(float* __restrict x, float* __restrict y, float* __restrict z,
                               const float* __restrict w, float rest, float alpha, float invDen, std::uint32_t m,
                               float* lambda, int a, int b) {
    // Masked, not multiplied by zero: a fault in one rope must not leak into its neighbour.
    const float dx = Masked(x[b] - x[a], m), dy = Masked(y[b] - y[a], m), dz = Masked(z[b] - z[a], m);
    const float len = __builtin_sqrtf(dx * dx + dy * dy + dz * dz);
    float dl;
    if constexpr (kMultipliers) {
        dl = (rest - len - alpha * *lambda) * invDen;
        *lambda += dl;
    } else {
        dl = (rest - len) * invDen;
    }
    // A zero-length segment has no direction: its d is zero, and the tiny term only keeps s finite.
    const float s = dl / (len + 1e-20f);
    const float sa = s * w[a], sb = s * w[b];
    x[a] -= sa * dx;
    y[a] -= sa * dy;
    z[a] -= sa * dz;
    x[b] += sb * dx;
    y[b] += sb * dy;
    z[b] += sb * dz;
}

#if defined(__SSE2__)
struct Lanes {
    __m128 xa, ya, za, xb, yb, zb, wa, wb, rest, alpha, inv, lambda, mask;
};

template <bool kMultipliers>
TF_ROPE_INLINE void ProjectLanes(Lanes& l) {
    const __m128 dx = _mm_and_ps(_mm_sub_ps(l.xb, l.xa), l.mask);
    const __m128 dy = _mm_and_ps(_mm_sub_ps(l.yb, l.ya), l.mask);
    const __m128 dz = _mm_and_ps(_mm_sub_ps(l.zb, l.za), l.mask);
    const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
    __m128 dl;
    if constexpr (kMultipliers) {
        dl = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(l.rest, len), _mm_mul_ps(l.alpha, l.lambda)), l.inv);
        l.lambda = _mm_add_ps(l.lambda, dl);
    } else {
        dl = _mm_mul_ps(_mm_sub_ps(l.rest, len), l.inv);
    }
    const __m128 s = _mm_div_ps(dl, _mm_add_ps(len, _mm_set1_ps(1e-20f)));
    const __m128 sa = _mm_mul_ps(s, l.wa), sb = _mm_mul_ps(s, l.wb);
    l.xa = _mm_sub_ps(l.xa, _mm_mul_ps(sa, dx));
    l.ya = _mm_sub_ps(l.ya, _mm_mul_ps(sa, dy));
    l.za = _mm_sub_ps(l.za, _mm_mul_ps(sa, dz));
    l.xb = _mm_add_ps(l.xb, _mm_mul_ps(sb, dx));
    l.yb = _mm_add_ps(l.yb, _mm_mul_ps(sb, dy));
    l.zb = _mm_add_ps(l.zb, _mm_mul_ps(sb, dz));
}

// Eight values from p: the even ones (constraint ends a) and the odd ones (ends b).
TF_ROPE_INLINE void Split2(const float* p, __m128& even, __m128& odd) {
    const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
    even = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    odd = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}
TF_ROPE_INLINE void Join2(float* p, __m128 even, __m128 odd) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(even, odd));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(even, odd));
}
// Eight values from p: lanes 0, 1, 4, 5 (ends a) and 2, 3, 6, 7 (ends b).
TF_ROPE_INLINE void Split4(const float* p, __m128& first, __m128& second) {
    const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
    first = _mm_movelh_ps(lo, hi);
    second = _mm_movehl_ps(hi, lo);
}
TF_ROPE_INLINE void Join4(float* p, __m128 first, __m128 second) {
    _mm_storeu_ps(p, _mm_movelh_ps(first, second));
    _mm_storeu_ps(p + 4, _mm_movehl_ps(second, first));
}

template <bool bends>
TF_ROPE_INLINE void SplitFour(const float* p, __m128& a, __m128& b) {
    if constexpr (bends)
        Split4(p, a, b);
    else
        Split2(p, a, b);
}
template <bool bends>
TF_ROPE_INLINE void JoinFour(float* p, __m128 a, __m128 b) {
    if constexpr (bends)
        Join4(p, a, b);
    else
        Join2(p, a, b);
}

// Four constraints from particle a and row entry j on, as long as eight particles remain; `bends`:
// ends a at lanes 0, 1, 4, 5 (Split4), else the even particles (Split2).
template <bool bends, bool kMultipliers>
TF_ROPE_INLINE void ProjectFourRun(float* __restrict x, float* __restrict y, float* __restrict z,
                                   const float* __restrict w, const RopeConstraintRow& row, int& a, int n,
                                   std::size_t& j) {
    for (; a + 7 < n; a += 8, j += 4) {
        Lanes l;
        SplitFour<bends>(x + a, l.xa, l.xb);
        SplitFour<bends>(y + a, l.ya, l.yb);
        SplitFour<bends>(z + a, l.za, l.zb);
        SplitFour<bends>(w + a, l.wa, l.wb);
        l.rest = _mm_loadu_ps(row.rest + j);
        l.inv = _mm_loadu_ps(row.invDen + j);
        l.mask = _mm_loadu_ps(row.mask + j);
        if constexpr (kMultipliers) {
            l.alpha = _mm_loadu_ps(row.alpha + j);
            l.lambda = _mm_loadu_ps(row.lambda + j);
        }
        ProjectLanes<kMultipliers>(l);
        JoinFour<bends>(x + a, l.xa, l.xb);
        JoinFour<bends>(y + a, l.ya, l.yb);
        JoinFour<bends>(z + a, l.za, l.zb);
        if constexpr (kMultipliers) _mm_storeu_ps(row.lambda + j, l.lambda);
    }
}
#endif

#if defined(__AVX2__)
// Eight projections side by side. The particles' lanes come out of the in-lane shuffles in the order
// 0, 1, 4, 5, 2, 3, 6, 7 of their constraints, so each row of constants is put in that order on load;
// the multipliers stay in it, as only this path reads them within the pass.
struct WideLanes {
    __m256 xa, ya, za, xb, yb, zb, wa, wb, rest, alpha, inv, lambda, mask;
};

template <bool kMultipliers>
TF_ROPE_INLINE void ProjectWide(WideLanes& l) {
    const __m256 dx = _mm256_and_ps(_mm256_sub_ps(l.xb, l.xa), l.mask);
    const __m256 dy = _mm256_and_ps(_mm256_sub_ps(l.yb, l.ya), l.mask);
    const __m256 dz = _mm256_and_ps(_mm256_sub_ps(l.zb, l.za), l.mask);
    const __m256 len = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz)));
    __m256 dl;
    if constexpr (kMultipliers) {
        dl = _mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(l.rest, len), _mm256_mul_ps(l.alpha, l.lambda)), l.inv);
        l.lambda = _mm256_add_ps(l.lambda, dl);
    } else {
        dl = _mm256_mul_ps(_mm256_sub_ps(l.rest, len), l.inv);
    }
    const __m256 s = _mm256_div_ps(dl, _mm256_add_ps(len, _mm256_set1_ps(1e-20f)));
    const __m256 sa = _mm256_mul_ps(s, l.wa), sb = _mm256_mul_ps(s, l.wb);
    l.xa = _mm256_sub_ps(l.xa, _mm256_mul_ps(sa, dx));
    l.ya = _mm256_sub_ps(l.ya, _mm256_mul_ps(sa, dy));
    l.za = _mm256_sub_ps(l.za, _mm256_mul_ps(sa, dz));
    l.xb = _mm256_add_ps(l.xb, _mm256_mul_ps(sb, dx));
    l.yb = _mm256_add_ps(l.yb, _mm256_mul_ps(sb, dy));
    l.zb = _mm256_add_ps(l.zb, _mm256_mul_ps(sb, dz));
}

// Sixteen values from p as two sets of eight: with `bends`, ends a of the bending constraints (lanes
// 0, 1, 4, 5, ...) and their ends b, else the even and the odd ones; JoinWide puts them back.
template <bool bends>
TF_ROPE_INLINE void SplitWide(const float* p, __m256& a, __m256& b) {
    const __m256 lo = _mm256_loadu_ps(p), hi = _mm256_loadu_ps(p + 8);
    a = _mm256_shuffle_ps(lo, hi, bends ? _MM_SHUFFLE(1, 0, 1, 0) : _MM_SHUFFLE(2, 0, 2, 0));
    b = _mm256_shuffle_ps(lo, hi, bends ? _MM_SHUFFLE(3, 2, 3, 2) : _MM_SHUFFLE(3, 1, 3, 1));
}
template <bool bends>
TF_ROPE_INLINE void JoinWide(float* p, __m256 a, __m256 b) {
    _mm256_storeu_ps(p, bends ? _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)) : _mm256_unpacklo_ps(a, b));
    _mm256_storeu_ps(p + 8, bends ? _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2)) : _mm256_unpackhi_ps(a, b));
}

// Constraints from particle a (advanced past those it does) and row entry j on, eight at a time, as
// long as sixteen particles remain; `bends` as in SplitWide.
template <bool bends, bool kMultipliers>
TF_ROPE_INLINE void ProjectWideRun(float* __restrict x, float* __restrict y, float* __restrict z,
                                   const float* __restrict w, const RopeConstraintRow& row, int& a, int n,
                                   std::size_t& j) {
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    for (; a + 15 < n; a += 16, j += 8) {
        WideLanes l;
        SplitWide<bends>(x + a, l.xa, l.xb);
        SplitWide<bends>(y + a, l.ya, l.yb);
        SplitWide<bends>(z + a, l.za, l.zb);
        SplitWide<bends>(w + a, l.wa, l.wb);
        l.rest = _mm256_permutevar8x32_ps(_mm256_loadu_ps(row.rest + j), order);
        l.inv = _mm256_permutevar8x32_ps(_mm256_loadu_ps(row.invDen + j), order);
        l.mask = _mm256_permutevar8x32_ps(_mm256_loadu_ps(row.mask + j), order);
        if constexpr (kMultipliers) {
            l.alpha = _mm256_permutevar8x32_ps(_mm256_loadu_ps(row.alpha + j), order);
            l.lambda = _mm256_loadu_ps(row.lambda + j);
        }
        ProjectWide<kMultipliers>(l);
        JoinWide<bends>(x + a, l.xa, l.xb);
        JoinWide<bends>(y + a, l.ya, l.yb);
        JoinWide<bends>(z + a, l.za, l.zb);
        if constexpr (kMultipliers) _mm256_storeu_ps(row.lambda + j, l.lambda);
    }
}
#endif

// Lengths: every particle a in [lo, n) with a % 2 == parity joins a+1, so the pass touches each particle
// at most once and its iterations are independent. lo is a multiple of 8 and the row starts at its first
// constraint, so that the lanes group the particles as a pass over the whole array does.
template <int W, bool kMultipliers>
TF_ROPE_INLINE void LengthPass(float* __restrict x, float* __restrict y, float* __restrict z,
                               const float* __restrict w, const RopeConstraintRow& row, int lo, int n, int parity) {
    int a = lo + parity;
    std::size_t j = 0;
#if defined(__AVX2__)
    if constexpr (W >= 8) ProjectWideRun<false, kMultipliers>(x, y, z, w, row, a, n, j);
#endif
#if defined(__SSE2__)
    if constexpr (W >= 4) ProjectFourRun<false, kMultipliers>(x, y, z, w, row, a, n, j);
#endif
    for (; a + 1 < n; a += 2, ++j)
        ProjectOne<kMultipliers>(x, y, z, w, row.rest[j], row.alpha[j], row.invDen[j],
                                 __builtin_bit_cast(std::uint32_t, row.mask[j]), kMultipliers ? row.lambda + j : nullptr,
                                 a, a + 1);
}

// Bends: a joins a+2; those with a % 4 in {first, first + 1} share no particle. The row holds them in
// that order: constraints first, first + 1, first + 4, first + 5, ... from lo (a multiple of 8) on.
template <int W, bool kMultipliers>
TF_ROPE_INLINE void BendPass(float* __restrict x, float* __restrict y, float* __restrict z, const float* __restrict w,
                             const RopeConstraintRow& row, int lo, int n, int first) {
    int base = lo + first;
    std::size_t j = 0;
#if defined(__AVX2__)
    if constexpr (W >= 8) ProjectWideRun<true, kMultipliers>(x, y, z, w, row, base, n, j);
#endif
#if defined(__SSE2__)
    if constexpr (W >= 4) ProjectFourRun<true, kMultipliers>(x, y, z, w, row, base, n, j);
#endif
    for (; base < n; base += 4, j += 2)
        for (int a = base; a < base + 2 && a + 2 < n; ++a) {
            const std::size_t e = j + static_cast<std::size_t>(a - base);
            ProjectOne<kMultipliers>(x, y, z, w, row.rest[e], row.alpha[e], row.invDen[e],
                                     __builtin_bit_cast(std::uint32_t, row.mask[e]),
                                     kMultipliers ? row.lambda + e : nullptr, a, a + 2);
        }
}

// A row without multipliers (lambda null) takes the pass that neither reads nor keeps them.
template <int W>
void ProjectLengthsAt(float* x, float* y, float* z, const float* w, const RopeConstraintRow& row, int lo, int n,
                      int parity) {
    if (row.lambda)
        LengthPass<W, true>(x, y, z, w, row, lo, n, parity);
    else
        LengthPass<W, false>(x, y, z, w, row, lo, n, parity);
}

template <int W>
void ProjectBendsAt(float* x, float* y, float* z, const float* w, const RopeConstraintRow& row, int lo, int n,
                    int first) {
    if (row.lambda)
        BendPass<W, true>(x, y, z, w, row, lo, n, first);
    else
        BendPass<W, false>(x, y, z, w, row, lo, n, first);
}

}  // namespace
}  // namespace tf::engine
