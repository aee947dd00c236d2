#pragma once
// The rope solver's vector lanes: Four, the plain 128-bit register; Eight, in a file built for 256-bit
// lanes, two groups of four side by side (the first in the low half); and LV, N registers of either
// operated on side by side. Each operation is the correctly rounded one of every lane, so code written
// once over them gives the scalar bits at any width.
//
// Everything here has internal linkage: each lane file builds its own copy with its own flags, and no
// copy built for wider lanes can stand in for another file's.
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#if defined(__SSE2__)
namespace tf::engine {
namespace {

// Whatever the optimisation, inlined into the lane file's own functions: its register types then never
// cross a call.
#define TF_ROPE_INLINE [[gnu::always_inline]] inline
#define TF_ROPE_INLINE_LAMBDA __attribute__((always_inline))

struct Four {
    using V = __m128;
    static constexpr int kGroups = 1;
    TF_ROPE_INLINE static V Add(const V& a, const V& b) { return _mm_add_ps(a, b); }
    TF_ROPE_INLINE static V Sub(const V& a, const V& b) { return _mm_sub_ps(a, b); }
    TF_ROPE_INLINE static V Mul(const V& a, const V& b) { return _mm_mul_ps(a, b); }
    TF_ROPE_INLINE static V Div(const V& a, const V& b) { return _mm_div_ps(a, b); }
    TF_ROPE_INLINE static V And(const V& a, const V& b) { return _mm_and_ps(a, b); }
    TF_ROPE_INLINE static V Min(const V& a, const V& b) { return _mm_min_ps(a, b); }
    TF_ROPE_INLINE static V Max(const V& a, const V& b) { return _mm_max_ps(a, b); }
    TF_ROPE_INLINE static V Gt(const V& a, const V& b) { return _mm_cmpgt_ps(a, b); }
    TF_ROPE_INLINE static V Lt(const V& a, const V& b) { return _mm_cmplt_ps(a, b); }
    TF_ROPE_INLINE static V Le(const V& a, const V& b) { return _mm_cmple_ps(a, b); }
    TF_ROPE_INLINE static V Eq(const V& a, const V& b) { return _mm_cmpeq_ps(a, b); }
    TF_ROPE_INLINE static V Neq(const V& a, const V& b) { return _mm_cmpneq_ps(a, b); }
    TF_ROPE_INLINE static V Select(const V& m, const V& a, const V& b) {
        return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b));
    }
    TF_ROPE_INLINE static V Sqrt(const V& a) { return _mm_sqrt_ps(a); }
    TF_ROPE_INLINE static V All(float f) { return _mm_set1_ps(f); }
    TF_ROPE_INLINE static int Bits(const V& a) { return _mm_movemask_ps(a); }
    TF_ROPE_INLINE static V Load(const float* const* group, std::size_t offset) {
        return _mm_loadu_ps(group[0] + offset);
    }
    TF_ROPE_INLINE static __m128 Group(const V& a, int) { return a; }
    TF_ROPE_INLINE static V Join(const __m128* group) { return group[0]; }
};

#if defined(__AVX2__)
struct Eight {
    using V = __m256;
    static constexpr int kGroups = 2;
    TF_ROPE_INLINE static V Add(const V& a, const V& b) { return _mm256_add_ps(a, b); }
    TF_ROPE_INLINE static V Sub(const V& a, const V& b) { return _mm256_sub_ps(a, b); }
    TF_ROPE_INLINE static V Mul(const V& a, const V& b) { return _mm256_mul_ps(a, b); }
    TF_ROPE_INLINE static V Div(const V& a, const V& b) { return _mm256_div_ps(a, b); }
    TF_ROPE_INLINE static V And(const V& a, const V& b) { return _mm256_and_ps(a, b); }
    TF_ROPE_INLINE static V Min(const V& a, const V& b) { return _mm256_min_ps(a, b); }
    TF_ROPE_INLINE static V Max(const V& a, const V& b) { return _mm256_max_ps(a, b); }
    // The predicates of the four-lane comparisons: ordered, but for not-equal.
    TF_ROPE_INLINE static V Gt(const V& a, const V& b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
    TF_ROPE_INLINE static V Lt(const V& a, const V& b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    TF_ROPE_INLINE static V Le(const V& a, const V& b) { return _mm256_cmp_ps(a, b, _CMP_LE_OS); }
    TF_ROPE_INLINE static V Eq(const V& a, const V& b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    TF_ROPE_INLINE static V Neq(const V& a, const V& b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
    TF_ROPE_INLINE static V Select(const V& m, const V& a, const V& b) {
        return _mm256_or_ps(_mm256_and_ps(m, a), _mm256_andnot_ps(m, b));
    }
    TF_ROPE_INLINE static V Sqrt(const V& a) { return _mm256_sqrt_ps(a); }
    TF_ROPE_INLINE static V All(float f) { return _mm256_set1_ps(f); }
    TF_ROPE_INLINE static int Bits(const V& a) { return _mm256_movemask_ps(a); }
    TF_ROPE_INLINE static V Load(const float* const* group, std::size_t offset) {
        return _mm256_set_m128(_mm_loadu_ps(group[1] + offset), _mm_loadu_ps(group[0] + offset));
    }
    TF_ROPE_INLINE static __m128 Group(const V& a, int g) {
        return g ? _mm256_extractf128_ps(a, 1) : _mm256_castps256_ps128(a);
    }
    TF_ROPE_INLINE static V Join(const __m128* group) { return _mm256_set_m128(group[1], group[0]); }
};
#endif

// N registers of lanes: independent chains of square roots and divisions that the processor can
// overlap. Groups of four lanes count from the first register's low half on.
template <class T, int N>
struct LV {
    typename T::V v[N];
};
template <int N>
using L = LV<Four, N>;
#define TF_ROPE_LANE_OP(name, op)                                         \
    template <class T, int N>                                            \
    TF_ROPE_INLINE LV<T, N> name(const LV<T, N>& a, const LV<T, N>& b) { \
        LV<T, N> r;                                                      \
        for (int i = 0; i < N; ++i) r.v[i] = T::op(a.v[i], b.v[i]);      \
        return r;                                                        \
    }
TF_ROPE_LANE_OP(operator+, Add)
TF_ROPE_LANE_OP(operator-, Sub)
TF_ROPE_LANE_OP(operator*, Mul)
TF_ROPE_LANE_OP(operator/, Div)
TF_ROPE_LANE_OP(operator&, And)
TF_ROPE_LANE_OP(Min, Min)
TF_ROPE_LANE_OP(Max, Max)
TF_ROPE_LANE_OP(Gt, Gt)
TF_ROPE_LANE_OP(Lt, Lt)
TF_ROPE_LANE_OP(Le, Le)
TF_ROPE_LANE_OP(Eq, Eq)
TF_ROPE_LANE_OP(Neq, Neq)
#undef TF_ROPE_LANE_OP
// a ? x : y, lane by lane, for a mask from a comparison.
template <class T, int N>
TF_ROPE_INLINE LV<T, N> Select(const LV<T, N>& a, const LV<T, N>& x, const LV<T, N>& y) {
    LV<T, N> r;
    for (int i = 0; i < N; ++i) r.v[i] = T::Select(a.v[i], x.v[i], y.v[i]);
    return r;
}
template <class T, int N>
TF_ROPE_INLINE LV<T, N> Sqrt(const LV<T, N>& a) {
    LV<T, N> r;
    for (int i = 0; i < N; ++i) r.v[i] = T::Sqrt(a.v[i]);
    return r;
}
template <class T, int N>
TF_ROPE_INLINE LV<T, N> All(float f) {
    LV<T, N> r;
    for (int i = 0; i < N; ++i) r.v[i] = T::All(f);
    return r;
}
// The lanes' sign bits, group g in bits 4g to 4g + 3.
template <class T, int N>
TF_ROPE_INLINE int Bits(const LV<T, N>& a) {
    int b = 0;
    for (int i = 0; i < N; ++i) b |= T::Bits(a.v[i]) << (4 * T::kGroups * i);
    return b;
}
// Group g's four lanes.
template <class T, int N>
TF_ROPE_INLINE __m128 Group(const LV<T, N>& a, int g) {
    return T::Group(a.v[g / T::kGroups], g % T::kGroups);
}
// The lanes of groups[g] as group g.
template <class T, int N>
TF_ROPE_INLINE LV<T, N> Join(const __m128* groups) {
    LV<T, N> r;
    for (int i = 0; i < N; ++i) r.v[i] = T::Join(groups + T::kGroups * i);
    return r;
}
// Four floats for each group g from base[g] + offset.
template <class T, int N>
TF_ROPE_INLINE LV<T, N> Load(const float* const* base, std::size_t offset) {
    LV<T, N> r;
    for (int i = 0; i < N; ++i) r.v[i] = T::Load(base + T::kGroups * i, offset);
    return r;
}

}  // namespace
}  // namespace tf::engine
#endif
