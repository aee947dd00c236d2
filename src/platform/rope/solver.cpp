#include "platform/rope/solver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__)
#define TF_ROPE_WIDE_LANES 1
#else
#define TF_ROPE_WIDE_LANES 0
#endif
// The contact lanes pass 256-bit registers between inlined helpers that are not themselves built for
// them, which GCC accepts and Clang refuses; Clang builds take the four-lane path, with the same bits.
#if TF_ROPE_WIDE_LANES && !defined(__clang__)
#define TF_ROPE_WIDE_CONTACTS 1
#else
#define TF_ROPE_WIDE_CONTACTS 0
#endif

#include "platform/core/log.h"
#include "platform/physics/collider.h"
#include "platform/rope/attachment.h"
#include "platform/rope/simulated_rope.h"

namespace tf::engine {

namespace {

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Loops of plain element-wise arithmetic, where the compiler's wider lanes give the same bits, have a
// copy for processors with 256-bit lanes, picked once at load.
#if defined(__x86_64__)
#define TF_ROPE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TF_ROPE_CLONES
#endif

// Whether any of n points has a coordinate that is not finite (x - x is NaN exactly then).
TF_ROPE_CLONES bool AnyNotFinite(const float* __restrict x, const float* __restrict y, const float* __restrict z,
                                 std::size_t n) {
    int bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = (x[i] - x[i]) + (y[i] - y[i]) + (z[i] - z[i]);
        bad |= static_cast<int>(t != t);
    }
    return bad != 0;
}

// Each of the n - 1 segments' length over `spacing`.
TF_ROPE_CLONES void Stretches(const float* __restrict x, const float* __restrict y, const float* __restrict z,
                              std::size_t n, float spacing, float* __restrict out) {
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const float dx = x[i + 1] - x[i], dy = y[i + 1] - y[i], dz = z[i + 1] - z[i];
        out[i] = std::sqrt(dx * dx + dy * dy + dz * dz) / spacing;
    }
}

// Whether each of n points lies within sqrt(limit) of its counterpart in (sx, sy, sz); false for a NaN.
TF_ROPE_CLONES bool AllWithin(const float* __restrict x, const float* __restrict y, const float* __restrict z,
                              const float* __restrict sx, const float* __restrict sy, const float* __restrict sz,
                              std::size_t n, float limit) {
    int far = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float dx = x[i] - sx[i], dy = y[i] - sy[i], dz = z[i] - sz[i];
        far |= static_cast<int>(!(dx * dx + dy * dy + dz * dz <= limit));
    }
    return far == 0;
}

// Bending constraints a with a % 4 in {0, 1}, of n: the first of the two packed rows.
constexpr std::size_t BendsOfFirstRow(std::size_t n) { return (n / 4) * 2 + std::min<std::size_t>(n % 4, 2); }
// And those with a % 4 in {2, 3}: the second row.
constexpr std::size_t BendsOfSecondRow(std::size_t n) { return (n / 4) * 2 + std::max<std::size_t>(n % 4, 2) - 2; }

// A shape's lanes: centre, axes x, y, z, half extents and their negations, one float each, four times.
constexpr int kLaneConsts = 18;
constexpr std::size_t kLaneFloats = kLaneConsts * 4;
// Particles of a rope whose bounds FindCandidates tests against a shape's before their distances.
constexpr int kRun = 8;
enum LaneConst { kCenter = 0, kAx = 3, kAy = 6, kAz = 9, kHalf = 12, kNegHalf = 15 };

// XPBD projection of the distance constraint between particles a and b:
// dλ = (-C - α̃λ) / (w_a + w_b + α̃), with the inverse denominator precomputed (0: no constraint).
// Written without branches so that the passes vectorise.
inline float Masked(float v, std::uint32_t mask) {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) & mask);
}

inline void ProjectOne(float* __restrict x, float* __restrict y, float* __restrict z, const float* __restrict w,
                       float rest, float alpha, float invDen, std::uint32_t m, float& lambda, int a, int b) {
    // Masked, not multiplied by zero: a fault in one rope must not leak into its neighbour.
    const float dx = Masked(x[b] - x[a], m), dy = Masked(y[b] - y[a], m), dz = Masked(z[b] - z[a], m);
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float dl = (rest - len - alpha * lambda) * invDen;
    lambda += dl;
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
// Four projections side by side, lane for lane the same operations in the same order as ProjectOne,
// so results are bit-identical to the scalar path.
struct Lanes {
    __m128 xa, ya, za, xb, yb, zb, wa, wb, rest, alpha, inv, lambda, mask;
};

inline void ProjectLanes(Lanes& l) {
    const __m128 dx = _mm_and_ps(_mm_sub_ps(l.xb, l.xa), l.mask);
    const __m128 dy = _mm_and_ps(_mm_sub_ps(l.yb, l.ya), l.mask);
    const __m128 dz = _mm_and_ps(_mm_sub_ps(l.zb, l.za), l.mask);
    const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
    const __m128 dl = _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(l.rest, len), _mm_mul_ps(l.alpha, l.lambda)), l.inv);
    l.lambda = _mm_add_ps(l.lambda, dl);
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
inline void Split2(const float* p, __m128& even, __m128& odd) {
    const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
    even = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    odd = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void Join2(float* p, __m128 even, __m128 odd) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(even, odd));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(even, odd));
}
// Eight values from p: lanes 0, 1, 4, 5 (ends a) and 2, 3, 6, 7 (ends b).
inline void Split4(const float* p, __m128& first, __m128& second) {
    const __m128 lo = _mm_loadu_ps(p), hi = _mm_loadu_ps(p + 4);
    first = _mm_movelh_ps(lo, hi);
    second = _mm_movehl_ps(hi, lo);
}
inline void Join4(float* p, __m128 first, __m128 second) {
    _mm_storeu_ps(p, _mm_movelh_ps(first, second));
    _mm_storeu_ps(p + 4, _mm_movehl_ps(second, first));
}
#endif

#if TF_ROPE_WIDE_LANES
// Eight projections side by side where the processor has 256-bit lanes (checked once, at run time):
// the same operations lane for lane, each correctly rounded, so the results are those of the four-lane
// and scalar paths to the bit. The particles' lanes come out of the in-lane shuffles in the order
// 0, 1, 4, 5, 2, 3, 6, 7 of their constraints, so each row of constants is put in that order on load;
// the multipliers stay in it, as only this path reads them within the pass.
#define TF_ROPE_WIDE __attribute__((target("avx2")))
struct WideLanes {
    __m256 xa, ya, za, xb, yb, zb, wa, wb, rest, alpha, inv, lambda, mask;
};

TF_ROPE_WIDE inline void ProjectWide(WideLanes& l) {
    const __m256 dx = _mm256_and_ps(_mm256_sub_ps(l.xb, l.xa), l.mask);
    const __m256 dy = _mm256_and_ps(_mm256_sub_ps(l.yb, l.ya), l.mask);
    const __m256 dz = _mm256_and_ps(_mm256_sub_ps(l.zb, l.za), l.mask);
    const __m256 len = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz)));
    const __m256 dl =
        _mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(l.rest, len), _mm256_mul_ps(l.alpha, l.lambda)), l.inv);
    l.lambda = _mm256_add_ps(l.lambda, dl);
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
TF_ROPE_WIDE inline void SplitWide(const float* p, __m256& a, __m256& b) {
    const __m256 lo = _mm256_loadu_ps(p), hi = _mm256_loadu_ps(p + 8);
    a = _mm256_shuffle_ps(lo, hi, bends ? _MM_SHUFFLE(1, 0, 1, 0) : _MM_SHUFFLE(2, 0, 2, 0));
    b = _mm256_shuffle_ps(lo, hi, bends ? _MM_SHUFFLE(3, 2, 3, 2) : _MM_SHUFFLE(3, 1, 3, 1));
}
template <bool bends>
TF_ROPE_WIDE inline void JoinWide(float* p, __m256 a, __m256 b) {
    _mm256_storeu_ps(p, bends ? _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0)) : _mm256_unpacklo_ps(a, b));
    _mm256_storeu_ps(p + 8, bends ? _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2)) : _mm256_unpackhi_ps(a, b));
}

bool HasWideLanes() {
    static const bool wide = __builtin_cpu_supports("avx2");
    return wide;
}
#endif

// One pass's constants and multipliers, packed in the order the pass takes them; for length
// constraints entry j is constraint 2j + parity. Four of them load at once.
struct LengthRow {
    const float* rest;
    const float* alpha;
    const float* invDen;
    const float* mask;  // bit patterns of ProjectOne's masks
    float* lambda;
};

#if TF_ROPE_WIDE_LANES
// Constraints from particle a (advanced past those it does) and row entry j on, eight at a time, as
// long as sixteen particles remain; `bends` as in SplitWide.
template <bool bends>
TF_ROPE_WIDE void ProjectWideRun(float* __restrict x, float* __restrict y, float* __restrict z,
                                 const float* __restrict w, const LengthRow& row, int& a, int n, std::size_t& j) {
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    for (; a + 15 < n; a += 16, j += 8) {
        WideLanes l;
        SplitWide<bends>(x + a, l.xa, l.xb);
        SplitWide<bends>(y + a, l.ya, l.yb);
        SplitWide<bends>(z + a, l.za, l.zb);
        SplitWide<bends>(w + a, l.wa, l.wb);
        l.rest = _mm256_permutevar8x32_ps(_mm256_loadu_ps(row.rest + j), order);
        l.alpha = _mm256_permutevar8x32_ps(_mm256_loadu_ps(row.alpha + j), order);
        l.inv = _mm256_permutevar8x32_ps(_mm256_loadu_ps(row.invDen + j), order);
        l.mask = _mm256_permutevar8x32_ps(_mm256_loadu_ps(row.mask + j), order);
        l.lambda = _mm256_loadu_ps(row.lambda + j);
        ProjectWide(l);
        JoinWide<bends>(x + a, l.xa, l.xb);
        JoinWide<bends>(y + a, l.ya, l.yb);
        JoinWide<bends>(z + a, l.za, l.zb);
        _mm256_storeu_ps(row.lambda + j, l.lambda);
    }
}
#endif

// One pass of length constraints over every particle a in [lo, n) with a % 2 == parity: each joins a
// and a+1, so the pass touches every particle at most once and its iterations are independent. lo is a
// multiple of 8 and the row starts at its first constraint, so that the lanes group the particles as
// a pass over the whole array does.
void ProjectLengths(float* __restrict x, float* __restrict y, float* __restrict z, const float* __restrict w,
                    const LengthRow& row, int lo, int n, int parity) {
    int a = lo + parity;
    std::size_t j = 0;
#if TF_ROPE_WIDE_LANES
    if (HasWideLanes()) ProjectWideRun<false>(x, y, z, w, row, a, n, j);
#endif
#if defined(__SSE2__)
    for (; a + 7 < n; a += 8, j += 4) {
        Lanes l;
        Split2(x + a, l.xa, l.xb);
        Split2(y + a, l.ya, l.yb);
        Split2(z + a, l.za, l.zb);
        Split2(w + a, l.wa, l.wb);
        l.rest = _mm_loadu_ps(row.rest + j);
        l.alpha = _mm_loadu_ps(row.alpha + j);
        l.inv = _mm_loadu_ps(row.invDen + j);
        l.mask = _mm_loadu_ps(row.mask + j);
        l.lambda = _mm_loadu_ps(row.lambda + j);
        ProjectLanes(l);
        Join2(x + a, l.xa, l.xb);
        Join2(y + a, l.ya, l.yb);
        Join2(z + a, l.za, l.zb);
        _mm_storeu_ps(row.lambda + j, l.lambda);
    }
#endif
    for (; a + 1 < n; a += 2, ++j)
        ProjectOne(x, y, z, w, row.rest[j], row.alpha[j], row.invDen[j], std::bit_cast<std::uint32_t>(row.mask[j]),
                   row.lambda[j], a, a + 1);
}

// Bending constraints join a and a+2; those with a % 4 in {first, first + 1} share no particle. The
// row holds them in that order: constraints first, first + 1, first + 4, first + 5, ... from lo (a
// multiple of 8) on.
void ProjectBends(float* __restrict x, float* __restrict y, float* __restrict z, const float* __restrict w,
                  const LengthRow& row, int lo, int n, int first) {
    int base = lo + first;
    std::size_t j = 0;
#if TF_ROPE_WIDE_LANES
    if (HasWideLanes()) ProjectWideRun<true>(x, y, z, w, row, base, n, j);
#endif
#if defined(__SSE2__)
    for (; base + 7 < n; base += 8, j += 4) {
        Lanes l;
        Split4(x + base, l.xa, l.xb);
        Split4(y + base, l.ya, l.yb);
        Split4(z + base, l.za, l.zb);
        Split4(w + base, l.wa, l.wb);
        l.rest = _mm_loadu_ps(row.rest + j);
        l.alpha = _mm_loadu_ps(row.alpha + j);
        l.inv = _mm_loadu_ps(row.invDen + j);
        l.mask = _mm_loadu_ps(row.mask + j);
        l.lambda = _mm_loadu_ps(row.lambda + j);
        ProjectLanes(l);
        Join4(x + base, l.xa, l.xb);
        Join4(y + base, l.ya, l.yb);
        Join4(z + base, l.za, l.zb);
        _mm_storeu_ps(row.lambda + j, l.lambda);
    }
#endif
    for (; base < n; base += 4, j += 2)
        for (int a = base; a < base + 2 && a + 2 < n; ++a) {
            const std::size_t e = j + static_cast<std::size_t>(a - base);
            ProjectOne(x, y, z, w, row.rest[e], row.alpha[e], row.invDen[e], std::bit_cast<std::uint32_t>(row.mask[e]),
                       row.lambda[e], a, a + 2);
        }
}

// Signed distance of p from the shape's surface, with the outward normal and the surface point.
inline bool SameShape(const auto& a, const auto& b) {
    return a.kind == b.kind && a.collider == b.collider && a.center == b.center && a.axis == b.axis && a.ax == b.ax &&
           a.ay == b.ay && a.az == b.az && a.half == b.half && a.radius == b.radius && a.halfHeight == b.halfHeight;
}

// How much farther than its reach a particle may lie from a shape's bounds and still be found nearer than
// the reach by ShapeDistance, whose rounding errors grow with the coordinates' size: a generous bound, so
// that culling by bounds never drops a particle that the distance would keep.
inline float CullSlack(const auto& shape, const Vector3& lo, const Vector3& hi) {
    const Vector3 m = glm::max(glm::max(glm::abs(shape.lo), glm::abs(shape.hi)), glm::max(glm::abs(lo), glm::abs(hi)));
    return 1e-3f + 1e-4f * std::max({m.x, m.y, m.z});
}

inline float ShapeDistance(const auto& s, const Vector3& p, Vector3& normal, Vector3& point) {
    using Kind = ColliderShape::Kind;
    if (s.kind == Kind::Box) {
        const Vector3 rel = p - s.center;
        const Vector3 local{glm::dot(rel, s.ax), glm::dot(rel, s.ay), glm::dot(rel, s.az)};
        const Vector3 clamped = glm::clamp(local, -s.half, s.half);
        const Vector3 diff = local - clamped;
        const float out = glm::dot(diff, diff);
        if (out > 0.0f) {
            const float len = std::sqrt(out);
            const Vector3 nl = diff / len;
            normal = s.ax * nl.x + s.ay * nl.y + s.az * nl.z;
            point = s.center + s.ax * clamped.x + s.ay * clamped.y + s.az * clamped.z;
            return len;
        }
        // Inside: leave through the nearest face.
        const Vector3 depth = s.half - glm::abs(local);
        int axis = 0;
        if (depth.y < depth[axis]) axis = 1;
        if (depth.z < depth[axis]) axis = 2;
        const Vector3& dir = axis == 0 ? s.ax : (axis == 1 ? s.ay : s.az);
        normal = local[axis] < 0.0f ? -dir : dir;
        point = p + normal * depth[axis];
        return -depth[axis];
    }
    Vector3 c = s.center;
    if (s.kind == Kind::Capsule) {
        const float t = std::clamp(glm::dot(p - s.center, s.axis), -s.halfHeight, s.halfHeight);
        c = s.center + s.axis * t;
    }
    const Vector3 d = p - c;
    const float len = std::sqrt(glm::dot(d, d));
    normal = len > 1e-12f ? d / len : Vec3::Up;
    point = c + normal * s.radius;
    return len - s.radius;
}

}  // namespace

RopeSolver::~RopeSolver() {
    for (Slot& s : _slots)
        if (s.rope) {
            s.rope->_slot = -1;
            s.rope->_solver = nullptr;
        }
}

void RopeSolver::SetSettings(const RopeSolverSettings& s) {
    _settings = s;
    _settings.substeps = std::max(1, s.substeps);
    _settings.iterations = std::max(1, s.iterations);
    if (!(s.friction >= 0.0f)) _settings.friction = 0.0f;
    if (!(s.contactMargin >= 0.0f)) _settings.contactMargin = 0.0f;
    if (!(s.sleepDistance >= 0.0f)) _settings.sleepDistance = 0.0f;
    if (!(s.sleepDelay >= 0.0f)) _settings.sleepDelay = 0.0f;
    for (Slot& slot : _slots) {
        slot.asleep = false;
        slot.still = 0.0f;
    }
    if (!Finite(s.gravity)) _settings.gravity = RopeSolverSettings{}.gravity;
    _settings.relaxation = std::isfinite(s.relaxation) ? std::clamp(s.relaxation, 1.0f, 1.3f) : 1.0f;
}

Vector3 RopeSolver::Position(int i) const {
    if (i < 0 || i >= ParticleCount()) return Vector3{0.0f};
    const auto k = static_cast<std::size_t>(i);
    return {_x[k], _y[k], _z[k]};
}

Vector3 RopeSolver::Velocity(int i) const {
    if (i < 0 || i >= ParticleCount()) return Vector3{0.0f};
    const auto k = static_cast<std::size_t>(i);
    return {_vx[k], _vy[k], _vz[k]};
}

int RopeSolver::SimplexParticle(int simplex) const {
    if (simplex < 0 || simplex >= SimplexCount()) return -1;
    return _simplexParticle[static_cast<std::size_t>(simplex)];
}

SimulatedRope* RopeSolver::RopeOfParticle(int particle) const {
    if (particle < 0 || particle >= ParticleCount()) return nullptr;
    return _slots[static_cast<std::size_t>(_particleSlot[static_cast<std::size_t>(particle)])].rope;
}

int RopeSolver::RopeCount() const {
    int n = 0;
    for (const Slot& s : _slots) n += s.rope != nullptr;
    return n;
}

int RopeSolver::SleepingRopeCount() const {
    int n = 0;
    for (const Slot& s : _slots) n += s.rope != nullptr && s.asleep;
    return n;
}

int RopeSolver::Add(SimulatedRope& rope, const std::vector<Vector3>& positions,
                    const std::vector<Vector3>& velocities) {
    const int slot = static_cast<int>(_slots.size());
    const int first = ParticleCount();
    const int count = static_cast<int>(positions.size());
    Slot added;
    added.rope = &rope;
    added.first = first;
    added.count = count;
    _slots.push_back(std::move(added));
    const std::size_t n = static_cast<std::size_t>(first + count);
    for (auto* v : {&_x, &_y, &_z, &_px, &_py, &_pz, &_vx, &_vy, &_vz, &_w, &_damp, &_r, &_lambda, &_bLambda})
        v->resize(n, 0.0f);
    _particleSlot.resize(n, slot);
    for (int i = 0; i < count; ++i) {
        const auto k = static_cast<std::size_t>(first + i);
        const Vector3 p = positions[static_cast<std::size_t>(i)];
        const Vector3 v = i < static_cast<int>(velocities.size()) ? velocities[static_cast<std::size_t>(i)] : Vector3{0.0f};
        _x[k] = _px[k] = p.x;
        _y[k] = _py[k] = p.y;
        _z[k] = _pz[k] = p.z;
        _vx[k] = v.x;
        _vy[k] = v.y;
        _vz[k] = v.z;
        _simplexParticle.push_back(first + i);
    }
    return slot;
}

void RopeSolver::Remove(int slot) {
    if (slot < 0 || slot >= static_cast<int>(_slots.size())) return;
    _slots[static_cast<std::size_t>(slot)].rope = nullptr;
    _dirty = true;
}

void RopeSolver::Pack() {
    _dirty = false;
    std::vector<Slot> slots;
    int write = 0;
    for (Slot& s : _slots) {
        if (!s.rope) continue;
        const int slot = static_cast<int>(slots.size());
        for (int i = 0; i < s.count; ++i) {
            const auto from = static_cast<std::size_t>(s.first + i), to = static_cast<std::size_t>(write + i);
            _x[to] = _x[from];
            _y[to] = _y[from];
            _z[to] = _z[from];
            _vx[to] = _vx[from];
            _vy[to] = _vy[from];
            _vz[to] = _vz[from];
            _particleSlot[to] = slot;
        }
        s.rope->_slot = slot;
        s.first = write;
        slots.push_back(std::move(s));
        write += s.count;
    }
    _slots = std::move(slots);
    const auto n = static_cast<std::size_t>(write);
    for (auto* v : {&_x, &_y, &_z, &_px, &_py, &_pz, &_vx, &_vy, &_vz, &_w, &_damp, &_r, &_lambda, &_bLambda})
        v->resize(n);
    _particleSlot.resize(n);
    _simplexParticle.resize(n);
    for (std::size_t i = 0; i < n; ++i) _simplexParticle[i] = static_cast<int>(i);
}

// Per-step constants of every rope: masses, pins, damping and the constraints' rest lengths and
// inverse denominators, the latter written straight in the order the passes take them (see
// ProjectLengths and ProjectBends). Cheap next to the substeps, and it picks up every change made since
// the last step.
void RopeSolver::Prepare(float h) {
    _pins.clear();
    _anyBending = false;
    const float h2 = h * h;
    const float omega = _settings.relaxation;
    const std::size_t n = _x.size(), even = (n + 1) / 2, bends = BendsOfFirstRow(n);
    for (auto* v : {&_lenRest, &_lenAlpha, &_lenInvDen, &_lenMask, &_bendRest, &_bendAlpha, &_bendInvDen, &_bendMask})
        v->resize(n);
    const auto lenAt = [even](std::size_t a) { return (a & 1) ? even + a / 2 : a / 2; };
    const auto bendAt = [bends](std::size_t a) {
        return a % 4 < 2 ? (a / 4) * 2 + a % 4 : bends + (a / 4) * 2 + a % 4 - 2;
    };
    for (Slot& s : _slots) {
        SimulatedRope* rope = s.rope;
        if (!rope || s.asleep) {
            s.prepared = Prepared{};
            // Left in place until packed, or asleep: keep it still and out of every constraint. A
            // sleeper's ends stay where they are (WakeDisturbed saw to that). With no mask and no inverse
            // denominator a constraint moves nothing, whatever its other constants hold.
            if (rope)
                for (const auto& ref : rope->_attachments)
                    if (RopeAttachment* att = ref.Get(); att && att->IsLive() && att->Target()) {
                        att->_last = att->Target()->Position();
                        att->_hasLast = true;
                    }
            // Only a sleeper's first and last eight particles can lie in the passes' blocks (FindRanges).
            const int end = s.first + s.count;
            for (int i = s.first; i < end; ++i) {
                if (rope && i == s.first + 8 && end - 8 > i) i = end - 8;
                const auto k = static_cast<std::size_t>(i);
                _w[k] = 0.0f;
                _damp[k] = 0.0f;
                _r[k] = 0.0f;
                _lenInvDen[lenAt(k)] = _bendInvDen[bendAt(k)] = 0.0f;
                _lenMask[lenAt(k)] = _bendMask[bendAt(k)] = 0.0f;
            }
            continue;
        }
        const float w = 1.0f / rope->_particleMass;
        const float damp = 1.0f / (1.0f + std::max(0.0f, rope->_damping) * h);
        for (int i = s.first; i < s.first + s.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            _w[k] = w;
            _damp[k] = damp;
            _r[k] = rope->_particleRadius;
        }
        bool pinned[2] = {false, false};
        for (const auto& ref : rope->_attachments) {
            RopeAttachment* att = ref.Get();
            if (!att || !att->IsLive() || !att->Target()) continue;
            pinned[att->End() == RopeEnd::Start ? 0 : 1] = true;
            const int p = s.first + (att->End() == RopeEnd::Start ? 0 : s.count - 1);
            const auto k = static_cast<std::size_t>(p);
            const Vector3 from = att->_hasLast ? att->_last : Vector3{_x[k], _y[k], _z[k]};
            Vector3 to = att->Target()->Position();
            if (!Finite(to)) {  // hold the end where it was
                to = from;
                _badSlots.push_back(static_cast<int>(&s - _slots.data()));
            }
            _pins.push_back({p, from, to});
            att->_last = to;
            att->_hasLast = true;
            _w[k] = 0.0f;
        }
        const float rest = rope->_spacing * rope->_stretchingScale;
        const float alpha = std::max(0.0f, rope->_stretchCompliance) / h2;
        const float bAlpha = std::max(0.0f, rope->_bendCompliance) / h2;
        // The rest of the constants follow from these alone: while they stand, they are as written last.
        const Prepared key{true,  n,      s.first, s.count,          w,         alpha, bAlpha, omega,
                           rope->_bending, rope->_tearCount, pinned[0], pinned[1], false};
        if (key.Same(s.prepared)) {
            // A rope's entries in each of the four rows lie side by side.
            const auto lo = static_cast<std::size_t>(s.first), hi = lo + static_cast<std::size_t>(s.count);
            const auto fill = [](std::vector<float>& row, std::size_t from, std::size_t to, float v) {
                std::fill(row.data() + from, row.data() + to, v);
            };
            fill(_lenRest, (lo + 1) / 2, (hi + 1) / 2, rest);
            fill(_lenRest, even + lo / 2, even + hi / 2, rest);
            fill(_bendRest, BendsOfFirstRow(lo), BendsOfFirstRow(hi), 2.0f * rest);
            fill(_bendRest, bends + BendsOfSecondRow(lo), bends + BendsOfSecondRow(hi), 2.0f * rest);
            _anyBending = _anyBending || s.prepared.anyBend;
            continue;
        }
        s.prepared = key;
        const float all = std::bit_cast<float>(~0u);
        for (int i = 0; i < s.count; ++i) {
            const auto k = static_cast<std::size_t>(s.first + i);
            const std::size_t j = lenAt(k), b = bendAt(k);
            _lenRest[j] = rest;
            _lenAlpha[j] = alpha;
            _bendRest[b] = 2.0f * rest;
            _bendAlpha[b] = bAlpha;
            const bool segment = i + 1 < s.count && !rope->_torn[static_cast<std::size_t>(i)];
            const float den = segment ? _w[k] + _w[k + 1] + alpha : 0.0f;
            _lenInvDen[j] = den > 0.0f ? omega / den : 0.0f;
            _lenMask[j] = segment ? all : 0.0f;
            const bool bend = rope->_bending && segment && i + 2 < s.count && !rope->_torn[static_cast<std::size_t>(i + 1)];
            const float bDen = bend ? _w[k] + _w[k + 2] + bAlpha : 0.0f;
            _bendInvDen[b] = bDen > 0.0f ? omega / bDen : 0.0f;
            _bendMask[b] = bend ? all : 0.0f;
            s.prepared.anyBend = s.prepared.anyBend || bend;
        }
        _anyBending = _anyBending || s.prepared.anyBend;
    }
}

void RopeSolver::GatherShapes() {
    // The last step's shapes are kept for CompareShapes, and for the lanes that can stay as they are.
    _lastShapes.swap(_shapes);
    _shapes.clear();
    _shapeKept.clear();
    Engine* engine = Engine::Current();
    const ColliderRegistry* registry = engine ? engine->TryGet<ColliderRegistry>() : nullptr;
    if (!registry) return;
    registry->ForEachLive([this](Collider& c) {
        if (c.IsTrigger()) return;
        const auto index = static_cast<std::size_t>(c.Index());
        if (index >= _shapeMemo.size()) _shapeMemo.resize(index + 1);
        ShapeMemo& memo = _shapeMemo[index];
        const std::uint32_t tv = c.GetTransform().ChangeVersion(), sv = c.SettingsVersion();
        if (memo.transformVersion == tv && memo.settingsVersion == sv) {
            if (memo.finite) {
                _shapes.push_back(memo.shape);
                _shapeKept.push_back(1);
            }
            return;
        }
        const ColliderShape cs = c.WorldShape();
        Shape s{};
        s.kind = cs.kind;
        s.center = cs.center;
        s.radius = cs.radius;
        s.halfHeight = cs.halfHeight;
        s.half = cs.halfExtents;
        s.ax = cs.rotation * Vec3::Right;
        s.ay = cs.rotation * Vec3::Up;
        s.az = cs.rotation * Vec3::Forward;
        s.axis = s.ay;
        Vector3 ext;
        switch (cs.kind) {
            case ColliderShape::Kind::Sphere: ext = Vector3{cs.radius}; break;
            case ColliderShape::Kind::Capsule: ext = glm::abs(s.axis) * cs.halfHeight + Vector3{cs.radius}; break;
            case ColliderShape::Kind::Box:
                ext = glm::abs(s.ax) * s.half.x + glm::abs(s.ay) * s.half.y + glm::abs(s.az) * s.half.z;
                break;
        }
        s.lo = s.center - ext;
        s.hi = s.center + ext;
        s.collider = c.Index();
        memo = {tv, sv, Finite(s.lo) && Finite(s.hi), s};
        if (memo.finite) {
            _shapes.push_back(s);
            _shapeKept.push_back(0);
        }
    });
    // Broadcast once per step rather than in every call of the box lanes, eight times a step.
    // A shape read from its memo in the same place as in the last step has its lanes and bounds there.
    auto same = [this](std::size_t i) {
        return _shapeKept[i] && i < _lastShapes.size() && _lastShapes[i].collider == _shapes[i].collider;
    };
    _shapeLanes.resize(_shapes.size() * kLaneFloats);
    for (std::size_t i = 0; i < _shapes.size(); ++i) {
        if (same(i)) continue;
        const Shape& s = _shapes[i];
        float* out = &_shapeLanes[i * kLaneFloats];
        const float v[kLaneConsts] = {s.center.x, s.center.y, s.center.z, s.ax.x,    s.ax.y,    s.ax.z,
                                      s.ay.x,     s.ay.y,     s.ay.z,     s.az.x,    s.az.y,    s.az.z,
                                      s.half.x,   s.half.y,   s.half.z,   -s.half.x, -s.half.y, -s.half.z};
        for (float f : v)
            for (int j = 0; j < 4; ++j) *out++ = f;
    }
    // The shapes' bounds four at a time, each block its lo x, y, z and hi x, y, z; empty bounds pad the last.
    _shapeBounds.resize((_shapes.size() + 3) / 4 * 24);
    for (std::size_t i = 0; i < _shapeBounds.size() / 24 * 4; ++i) {
        if (i < _shapes.size() && same(i)) continue;
        float* block = &_shapeBounds[i / 4 * 24 + i % 4];
        const bool real = i < _shapes.size();
        for (int a = 0; a < 3; ++a) {
            block[4 * a] = real ? _shapes[i].lo[a] : INFINITY;
            block[4 * (a + 3)] = real ? _shapes[i].hi[a] : -INFINITY;
        }
    }
}

#if defined(__SSE2__)
namespace {
// The lane kinds: Four is the plain SSE register, one group of four; Eight, where the processor has
// 256-bit lanes, two groups side by side (the first in the low half). Both give each lane the same
// correctly rounded operation, so either path has the bits of the scalar one. Eight's operations are
// for functions built for 256-bit lanes alone, which take the generic code below inlined whole.
struct Four {
    using V = __m128;
    static constexpr int kGroups = 1;
    static V Add(const V& a, const V& b) { return _mm_add_ps(a, b); }
    static V Sub(const V& a, const V& b) { return _mm_sub_ps(a, b); }
    static V Mul(const V& a, const V& b) { return _mm_mul_ps(a, b); }
    static V Div(const V& a, const V& b) { return _mm_div_ps(a, b); }
    static V And(const V& a, const V& b) { return _mm_and_ps(a, b); }
    static V Min(const V& a, const V& b) { return _mm_min_ps(a, b); }
    static V Max(const V& a, const V& b) { return _mm_max_ps(a, b); }
    static V Gt(const V& a, const V& b) { return _mm_cmpgt_ps(a, b); }
    static V Lt(const V& a, const V& b) { return _mm_cmplt_ps(a, b); }
    static V Le(const V& a, const V& b) { return _mm_cmple_ps(a, b); }
    static V Eq(const V& a, const V& b) { return _mm_cmpeq_ps(a, b); }
    static V Neq(const V& a, const V& b) { return _mm_cmpneq_ps(a, b); }
    static V Select(const V& m, const V& a, const V& b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
    static V Sqrt(const V& a) { return _mm_sqrt_ps(a); }
    static V All(float f) { return _mm_set1_ps(f); }
    static int Bits(const V& a) { return _mm_movemask_ps(a); }
    static V Load(const float* const* group, std::size_t offset) { return _mm_loadu_ps(group[0] + offset); }
    static __m128 Group(const V& a, int) { return a; }
    static V Join(const __m128* group) { return group[0]; }
};
#if TF_ROPE_WIDE_CONTACTS
struct Eight {
    using V = __m256;
    static constexpr int kGroups = 2;
    TF_ROPE_WIDE static V Add(const V& a, const V& b) { return _mm256_add_ps(a, b); }
    TF_ROPE_WIDE static V Sub(const V& a, const V& b) { return _mm256_sub_ps(a, b); }
    TF_ROPE_WIDE static V Mul(const V& a, const V& b) { return _mm256_mul_ps(a, b); }
    TF_ROPE_WIDE static V Div(const V& a, const V& b) { return _mm256_div_ps(a, b); }
    TF_ROPE_WIDE static V And(const V& a, const V& b) { return _mm256_and_ps(a, b); }
    TF_ROPE_WIDE static V Min(const V& a, const V& b) { return _mm256_min_ps(a, b); }
    TF_ROPE_WIDE static V Max(const V& a, const V& b) { return _mm256_max_ps(a, b); }
    // The predicates of the four-lane comparisons: ordered, but for not-equal.
    TF_ROPE_WIDE static V Gt(const V& a, const V& b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
    TF_ROPE_WIDE static V Lt(const V& a, const V& b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    TF_ROPE_WIDE static V Le(const V& a, const V& b) { return _mm256_cmp_ps(a, b, _CMP_LE_OS); }
    TF_ROPE_WIDE static V Eq(const V& a, const V& b) { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    TF_ROPE_WIDE static V Neq(const V& a, const V& b) { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
    TF_ROPE_WIDE static V Select(const V& m, const V& a, const V& b) {
        return _mm256_or_ps(_mm256_and_ps(m, a), _mm256_andnot_ps(m, b));
    }
    TF_ROPE_WIDE static V Sqrt(const V& a) { return _mm256_sqrt_ps(a); }
    TF_ROPE_WIDE static V All(float f) { return _mm256_set1_ps(f); }
    TF_ROPE_WIDE static int Bits(const V& a) { return _mm256_movemask_ps(a); }
    TF_ROPE_WIDE static V Load(const float* const* group, std::size_t offset) {
        return _mm256_set_m128(_mm_loadu_ps(group[1] + offset), _mm_loadu_ps(group[0] + offset));
    }
    TF_ROPE_WIDE static __m128 Group(const V& a, int g) {
        return g ? _mm256_extractf128_ps(a, 1) : _mm256_castps256_ps128(a);
    }
    TF_ROPE_WIDE static V Join(const __m128* group) { return _mm256_set_m128(group[1], group[0]); }
};
#endif

// The generic code passes Eight's registers by value between functions that are all inlined into one
// built for 256-bit lanes (see TF_ROPE_INLINE); the warning that such a call would change the calling
// convention does not apply. Templates are instantiated at the file's end, so it stays off to there.
#pragma GCC diagnostic ignored "-Wpsabi"

// Everything that holds Eight's registers is inlined, whatever the optimisation, into the function built
// for 256-bit lanes that uses it: a call between code built with and without them would pass the
// registers by different conventions.
#define TF_ROPE_INLINE [[gnu::always_inline]] inline
#define TF_ROPE_INLINE_LAMBDA __attribute__((always_inline))

// N registers of lanes, operated on side by side: independent chains of square roots and divisions
// that the processor can overlap. Groups of four lanes count from the first register's low half on.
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

// CollideOne's response, lane for lane: out along the normal by the depth, then friction against the
// substep's motion from x (the position at its start). `liveBits`: the lanes that touch. Inlined by
// force: out of line, its lanes go through memory at every call.
template <class T, int N>
TF_ROPE_INLINE void PushOut(const LV<T, N>& px, const LV<T, N>& py, const LV<T, N>& pz,
                                           const LV<T, N>& nx, const LV<T, N>& ny, const LV<T, N>& nz,
                                           const LV<T, N>& depth, const LV<T, N>& x, const LV<T, N>& y,
                                           const LV<T, N>& z, float mu, int liveBits, LV<T, N>& ox, LV<T, N>& oy,
                                           LV<T, N>& oz) {
    ox = px + nx * depth, oy = py + ny * depth, oz = pz + nz * depth;
    const LV<T, N> mx = ox - x, my = oy - y, mz = oz - z;
    const LV<T, N> along = (mx * nx + my * ny) + mz * nz;
    const LV<T, N> tx = mx - nx * along, ty = my - ny * along, tz = mz - nz * along;
    const LV<T, N> slide = Sqrt((tx * tx + ty * ty) + tz * tz);
    const LV<T, N> hold = All<T, N>(mu) * depth;
    const LV<T, N> holds = Le(slide, hold);
    // Holding: p - tangent; sliding: p - tangent * (hold / slide). At rest every particle holds, and the
    // division is not needed.
    if ((Bits(holds) & liveBits) == liveBits) {
        ox = ox - tx, oy = oy - ty, oz = oz - tz;
    } else {
        const LV<T, N> scale = hold / slide;
        ox = Select(holds, ox - tx, ox - tx * scale);
        oy = Select(holds, oy - ty, oy - ty * scale);
        oz = Select(holds, oz - tz, oz - tz * scale);
    }
}

template <class T, int N>
struct BoxLocal {
    LV<T, N> lx, ly, lz;  // in the box's frame
    LV<T, N> cx, cy, cz;  // clamped into the box
    LV<T, N> dx, dy, dz;  // local - clamped
    LV<T, N> out;         // squared distance outside
};

// ShapeDistance's first half for a box, lane for lane the scalar operations (glm's max(x, y) is
// "x < y ? y : x", as _mm_max_ps(y, x); its min likewise). `lanes`: each group's shape constants.
template <class T, int N>
TF_ROPE_INLINE BoxLocal<T, N> BoxLanes(const float* const* lanes, const LV<T, N>& px, const LV<T, N>& py,
                                      const LV<T, N>& pz) {
    auto at = [lanes](int i) TF_ROPE_INLINE_LAMBDA { return Load<T, N>(lanes, static_cast<std::size_t>(4 * i)); };
    BoxLocal<T, N> b;
    const LV<T, N> rx = px - at(kCenter), ry = py - at(kCenter + 1), rz = pz - at(kCenter + 2);
    auto dot = [&](int a) TF_ROPE_INLINE_LAMBDA { return (rx * at(a) + ry * at(a + 1)) + rz * at(a + 2); };
    b.lx = dot(kAx);
    b.ly = dot(kAy);
    b.lz = dot(kAz);
    b.cx = Min(at(kHalf), Max(at(kNegHalf), b.lx));
    b.cy = Min(at(kHalf + 1), Max(at(kNegHalf + 1), b.ly));
    b.cz = Min(at(kHalf + 2), Max(at(kNegHalf + 2), b.lz));
    b.dx = b.lx - b.cx;
    b.dy = b.ly - b.cy;
    b.dz = b.lz - b.cz;
    b.out = (b.dx * b.dx + b.dy * b.dy) + b.dz * b.dz;
    return b;
}

// Which of four points lie nearer than `reach` to a box, by ShapeDistance's value: outside the
// rounded square root, inside minus the depth of the nearest face (the first of equal ones).
// Only the comparison is used, so abs may clear the sign where glm's keeps a negative zero.
inline int BoxNearer(const float* lanes, __m128 px, __m128 py, __m128 pz, __m128 reach) {
    const BoxLocal<Four, 1> b = BoxLanes<Four, 1>(&lanes, {px}, {py}, {pz});
    const __m128 sign = _mm_set1_ps(-0.0f);
    auto depth = [&](int axis, L<1> l) {
        return _mm_sub_ps(_mm_loadu_ps(lanes + 4 * (kHalf + axis)), _mm_andnot_ps(sign, l.v[0]));
    };
    const __m128 ex = depth(0, b.lx), ey = depth(1, b.ly), ez = depth(2, b.lz);
    const __m128 nearest = _mm_min_ps(ez, _mm_min_ps(ey, ex));
    const __m128 out = b.out.v[0];
    const __m128 d =
        Select<Four, 1>({_mm_cmpgt_ps(out, _mm_setzero_ps())}, {_mm_sqrt_ps(out)}, {_mm_xor_ps(nearest, sign)}).v[0];
    return _mm_movemask_ps(_mm_cmplt_ps(d, reach));
}

// The same for a sphere or a capsule: ShapeDistance's value, lane for lane its operations (std::clamp
// as its two comparisons), without the normal that only a contact needs.
inline int RoundNearer(const auto& s, __m128 px, __m128 py, __m128 pz, __m128 reach) {
    __m128 cx = _mm_set1_ps(s.center.x), cy = _mm_set1_ps(s.center.y), cz = _mm_set1_ps(s.center.z);
    if (s.kind == ColliderShape::Kind::Capsule) {
        const __m128 ax = _mm_set1_ps(s.axis.x), ay = _mm_set1_ps(s.axis.y), az = _mm_set1_ps(s.axis.z);
        const __m128 along =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(px, cx), ax), _mm_mul_ps(_mm_sub_ps(py, cy), ay)),
                       _mm_mul_ps(_mm_sub_ps(pz, cz), az));
        const __m128 lo = _mm_set1_ps(-s.halfHeight), hi = _mm_set1_ps(s.halfHeight);
        const __m128 t = Select<Four, 1>({_mm_cmplt_ps(along, lo)}, {lo},
                                   Select<Four, 1>({_mm_cmplt_ps(hi, along)}, {hi}, {along})).v[0];
        cx = _mm_add_ps(cx, _mm_mul_ps(ax, t));
        cy = _mm_add_ps(cy, _mm_mul_ps(ay, t));
        cz = _mm_add_ps(cz, _mm_mul_ps(az, t));
    }
    const __m128 dx = _mm_sub_ps(px, cx), dy = _mm_sub_ps(py, cy), dz = _mm_sub_ps(pz, cz);
    const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)));
    return _mm_movemask_ps(_mm_cmplt_ps(_mm_sub_ps(len, _mm_set1_ps(s.radius)), reach));
}
}  // namespace
#endif

// Pairs of a particle and a shape that it may reach during this step, found once per step.
void RopeSolver::FindCandidates(float dt) {
    _candidates.clear();
    _blocks.clear();
    for (Slot& s : _slots) s.candidatesFirst = s.candidatesEnd = 0;
    if (_shapes.empty()) return;
    const float margin = _settings.contactMargin;
    for (Slot& s : _slots) {
        s.candidatesFirst = s.candidatesEnd = _candidates.size();
        if (!s.rope || s.asleep || s.count == 0) continue;
        const int end = s.first + s.count;
        // Each run's bounds, for the runs that a shape within the rope's bounds still cannot reach, and
        // from them the rope's; with the particles' reach in the same pass.
        Vector3 lo{INFINITY}, hi{-INFINITY};
        float reach = 0.0f;
        _runLo.clear();
        _runHi.clear();
#if defined(__SSE2__)
        // Four lanes at a time: min and max give the same comparisons in any order (at most the sign of a
        // zero differs, which no comparison sees), and both paths skip a NaN, the lanes by taking the
        // particle as the first operand.
        static_assert(kRun == 8);
        const __m128 t = _mm_set1_ps(dt);
        __m128 far = _mm_setzero_ps();
        const auto lowest = [](__m128 v) {
            v = _mm_min_ps(v, _mm_movehl_ps(v, v));
            return _mm_cvtss_f32(_mm_min_ps(v, _mm_shuffle_ps(v, v, 1)));
        };
        const auto highest = [](__m128 v) {
            v = _mm_max_ps(v, _mm_movehl_ps(v, v));
            return _mm_cvtss_f32(_mm_max_ps(v, _mm_shuffle_ps(v, v, 1)));
        };
#endif
        for (int run = s.first; run < end; run += kRun) {
            const int runEnd = std::min(end, run + kRun);
            Vector3 rlo{INFINITY}, rhi{-INFINITY};
            int j = run;
#if defined(__SSE2__)
            if (j + kRun <= runEnd) {
                const auto k = static_cast<std::size_t>(j);
                const __m128 inf = _mm_set1_ps(INFINITY), ninf = _mm_set1_ps(-INFINITY);
                const float* rows[3] = {&_x[k], &_y[k], &_z[k]};
                for (int a = 0; a < 3; ++a) {
                    const __m128 p0 = _mm_loadu_ps(rows[a]), p1 = _mm_loadu_ps(rows[a] + 4);
                    rlo[a] = lowest(_mm_min_ps(p1, _mm_min_ps(p0, inf)));
                    rhi[a] = highest(_mm_max_ps(p1, _mm_max_ps(p0, ninf)));
                }
                for (std::size_t h = k; h < k + 8; h += 4) {
                    const __m128 vx = _mm_loadu_ps(&_vx[h]), vy = _mm_loadu_ps(&_vy[h]), vz = _mm_loadu_ps(&_vz[h]);
                    const __m128 speed =
                        _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)), _mm_mul_ps(vz, vz)));
                    far = _mm_max_ps(_mm_mul_ps(speed, t), far);
                }
                j = runEnd;
            }
#endif
            for (; j < runEnd; ++j) {
                const auto k = static_cast<std::size_t>(j);
                const Vector3 p{_x[k], _y[k], _z[k]};
                rlo = glm::min(rlo, p);
                rhi = glm::max(rhi, p);
                const float speed = std::sqrt(_vx[k] * _vx[k] + _vy[k] * _vy[k] + _vz[k] * _vz[k]);
                reach = std::max(reach, speed * dt);
            }
            _runLo.push_back(rlo);
            _runHi.push_back(rhi);
            lo = glm::min(lo, rlo);
            hi = glm::max(hi, rhi);
        }
#if defined(__SSE2__)
        reach = std::max(reach, highest(far));
#endif
        reach += s.rope->_particleRadius + margin;
        lo -= Vector3{reach};
        hi += Vector3{reach};
        int i = s.first;
        // The shapes whose bounds meet the rope's, in their order: four tests at a time where there are lanes.
        _nearShapes.clear();
#if defined(__SSE2__)
        {
            const __m128 rl[3] = {_mm_set1_ps(lo.x), _mm_set1_ps(lo.y), _mm_set1_ps(lo.z)};
            const __m128 rh[3] = {_mm_set1_ps(hi.x), _mm_set1_ps(hi.y), _mm_set1_ps(hi.z)};
            for (std::size_t b = 0; b < _shapeBounds.size(); b += 24) {
                const float* block = &_shapeBounds[b];
                __m128 apart = _mm_setzero_ps();
                for (int a = 0; a < 3; ++a) {
                    apart = _mm_or_ps(apart, _mm_cmplt_ps(rh[a], _mm_loadu_ps(block + 4 * a)));
                    apart = _mm_or_ps(apart, _mm_cmpgt_ps(rl[a], _mm_loadu_ps(block + 4 * (a + 3))));
                }
                const int meet = ~_mm_movemask_ps(apart) & 0xF;
                for (int j = 0; j < 4; ++j)
                    if (meet & (1 << j)) _nearShapes.push_back(static_cast<int>(b / 24 * 4) + j);
            }
        }
#else
        for (int si = 0; si < static_cast<int>(_shapes.size()); ++si) {
            const Shape& sh = _shapes[static_cast<std::size_t>(si)];
            if (!glm::any(glm::lessThan(hi, sh.lo)) && !glm::any(glm::greaterThan(lo, sh.hi)))
                _nearShapes.push_back(si);
        }
#endif
        for (int si : _nearShapes) {
            const Shape& sh = _shapes[static_cast<std::size_t>(si)];
            const Vector3 grow{reach + CullSlack(sh, lo, hi)};
            const Vector3 slo = sh.lo - grow, shi = sh.hi + grow;
            for (int run = s.first, r = 0; run < end; run += kRun, ++r) {
                const auto ru = static_cast<std::size_t>(r);
                if (glm::any(glm::lessThan(_runHi[ru], slo)) || glm::any(glm::greaterThan(_runLo[ru], shi))) continue;
                const int runEnd = std::min(end, run + kRun);
                i = run;
#if defined(__SSE2__)
                const __m128 rv = _mm_set1_ps(reach);
                auto four = [&](auto&& nearer) {
                    for (; i + 4 <= runEnd; i += 4) {
                        const auto k = static_cast<std::size_t>(i);
                        const int near = nearer(_mm_loadu_ps(&_x[k]), _mm_loadu_ps(&_y[k]), _mm_loadu_ps(&_z[k]));
                        for (int j = 0; j < 4; ++j)
                            if (near & (1 << j)) _candidates.push_back({i + j, si});
                    }
                };
                if (sh.kind == ColliderShape::Kind::Box) {
                    const float* lanes = &_shapeLanes[static_cast<std::size_t>(si) * kLaneFloats];
                    four([&](__m128 x, __m128 y, __m128 z) { return BoxNearer(lanes, x, y, z, rv); });
                } else {
                    four([&](__m128 x, __m128 y, __m128 z) { return RoundNearer(sh, x, y, z, rv); });
                }
#endif
                for (; i < runEnd; ++i) {
                    const auto k = static_cast<std::size_t>(i);
                    const Vector3 p{_x[k], _y[k], _z[k]};
                    Vector3 n, q;
                    if (ShapeDistance(sh, p, n, q) < reach) _candidates.push_back({i, si});
                }
            }
        }
        s.candidatesEnd = _candidates.size();
    }
    // The other results are only read once a candidate has touched, which sets them.
    const std::size_t m = _candidates.size();
    _hitTouched.assign(m, 0u);
    for (auto* v : {&_hitDeepest, &_hitPx, &_hitPy, &_hitPz, &_hitNx, &_hitNy, &_hitNz}) v->resize(m);
    FindBlocks();
}

// Four candidates in a row on one box and of four consecutive particles go side by side, as do two to
// four in a row on one box or capsule; all other candidates one at a time. Either way each particle
// sees its candidates in their order.
void RopeSolver::FindBlocks() {
    const std::size_t n = _candidates.size();
    std::size_t i = 0;
    while (i < n) {
        const Candidate* c = &_candidates[i];
        const ColliderShape::Kind kind = _shapes[static_cast<std::size_t>(c[0].shape)].kind;
        if (kind == ColliderShape::Kind::Box && i + 4 <= n) {
            bool four = true;
            for (int j = 1; j < 4; ++j) four = four && c[j].shape == c[0].shape && c[j].particle == c[0].particle + j;
            if (four) {
                _blocks.push_back(static_cast<std::uint32_t>(i) | kFourOnBox);
                i += 4;
                continue;
            }
        }
        if (kind != ColliderShape::Kind::Sphere) {
            // Others need not be consecutive, only distinct: a shape's come in particle order.
            std::size_t count = 1;
            while (count < 4 && i + count < n && c[count].shape == c[0].shape &&
                   c[count].particle > c[count - 1].particle)
                ++count;
            if (count > 1) {
                const auto more = static_cast<std::uint32_t>(count - 1) << kCountShift;
                const std::uint32_t on = kind == ColliderShape::Kind::Box ? kSomeOnBox : kOnCapsule;
                _blocks.push_back(static_cast<std::uint32_t>(i) | on | more);
                i += count;
                continue;
            }
        }
        _blocks.push_back(static_cast<std::uint32_t>(i));
        ++i;
    }
}

// Pushes particles out of the shapes they overlap, then removes tangential motion of the substep up
// to the friction cone (static below mu * depth, kinetic reduction above it). Candidates are handled in
// the order of their blocks (see FindBlocks); two blocks of four on distinct particles go together.
void RopeSolver::Collide() {
    const float mu = _settings.friction;
    const std::size_t nb = _blocks.size();
    for (std::size_t bi = 0; bi < nb; ++bi) {
        const std::uint32_t b = _blocks[bi];
        if (!(b & (kFourOnBox | kOnCapsule))) {
            CollideOne(b, mu);
            continue;
        }
        std::size_t first[2] = {b & kIndexBits, 0};
        int count[2] = {BlockCount(b), 0};
        int groups = 1;
#if defined(__SSE2__)
        // Boxes' blocks of either kind go together, capsules' with capsules'.
        const std::uint32_t kind = b & kFourOnBox ? kFourOnBox : kOnCapsule;
        const std::uint32_t next = bi + 1 < nb ? _blocks[bi + 1] : 0u;
        if ((next & (kFourOnBox | kOnCapsule)) && (next & kFourOnBox ? kFourOnBox : kOnCapsule) == kind) {
            first[1] = _blocks[bi + 1] & kIndexBits;
            count[1] = BlockCount(_blocks[bi + 1]);
            // Both blocks' particles lie in ascending runs: apart when one run ends before the other starts.
            const int a0 = _candidates[first[0]].particle, a1 = _candidates[first[0] + count[0] - 1].particle;
            const int b0 = _candidates[first[1]].particle, b1 = _candidates[first[1] + count[1] - 1].particle;
            if (a1 < b0 || b1 < a0) groups = 2;
        }
        bi += static_cast<std::size_t>(groups - 1);
        if (kind == kOnCapsule) {
            if (groups == 1)
                CollideCapsuleLanes<Four, 1>(first, count, mu);
#if TF_ROPE_WIDE_CONTACTS
            else if (HasWideLanes())
                CollideCapsuleWide(first, count, mu);
#endif
            else
                CollideCapsuleLanes<Four, 2>(first, count, mu);
            continue;
        }
#if TF_ROPE_WIDE_CONTACTS
        const int skipped = groups == 1 ? CollideBoxLanes<Four, 1>(first, count, mu)
                            : HasWideLanes() ? CollideBoxWide(first, count, mu)
                                             : CollideBoxLanes<Four, 2>(first, count, mu);
#else
        const int skipped =
            groups == 2 ? CollideBoxLanes<Four, 2>(first, count, mu) : CollideBoxLanes<Four, 1>(first, count, mu);
#endif
#else
        const int skipped = 1;
#endif
        for (int g = 0; g < groups; ++g)
            if (skipped & (1 << g))
                for (std::size_t j = first[g]; j < first[g] + static_cast<std::size_t>(count[g]); ++j)
                    CollideOne(j, mu);
    }
}

void RopeSolver::CollideOne(std::size_t i, float mu) {
    const Candidate& c = _candidates[i];
    const auto k = static_cast<std::size_t>(c.particle);
    if (_w[k] == 0.0f) return;
    const Shape& sh = _shapes[static_cast<std::size_t>(c.shape)];
    Vector3 p{_px[k], _py[k], _pz[k]};
    Vector3 n, q;
    const float d = ShapeDistance(sh, p, n, q);
    const float depth = _r[k] - d;
    if (!(depth > 0.0f)) return;
    if (!_hitTouched[i] || d < _hitDeepest[i]) {
        _hitDeepest[i] = d;
        _hitPx[i] = q.x, _hitPy[i] = q.y, _hitPz[i] = q.z;
        _hitNx[i] = n.x, _hitNy[i] = n.y, _hitNz[i] = n.z;
    }
    _hitTouched[i] = ~0u;
    p += n * depth;
    const Vector3 moved = p - Vector3{_x[k], _y[k], _z[k]};
    const Vector3 tangent = moved - n * glm::dot(moved, n);
    const float slide = std::sqrt(glm::dot(tangent, tangent));
    const float hold = mu * depth;
    if (slide <= hold)
        p -= tangent;
    else
        p -= tangent * (hold / slide);
    _px[k] = p.x;
    _py[k] = p.y;
    _pz[k] = p.z;
}

#if defined(__SSE2__)
// The lane blocks' results, as CollideOne keeps them: each touching particle's new position, and each
// candidate's record where it is the candidate's first touch or a deeper one. `v`: the positions (a lane
// that does not touch holding its old one), the distance, the surface point and the normal.
template <class Lanes, int G>
TF_ROPE_INLINE void RopeSolver::KeepLanes(const std::size_t (&k)[G][4], const bool (&run)[G], const std::size_t* first,
                                          int liveBits, const Lanes& live, const Lanes (&v)[10]) {
    alignas(16) float out[10][4];
    const __m128 ones = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int g = 0; g < G; ++g) {
        const int bits = (liveBits >> (4 * g)) & 0xF;
        if (!bits) continue;
        const std::size_t i = first[g];
        if (!run[g]) {
            const __m128 rows[10] = {Group(v[0], g), Group(v[1], g), Group(v[2], g), Group(v[3], g), Group(v[4], g),
                                     Group(v[5], g), Group(v[6], g), Group(v[7], g), Group(v[8], g), Group(v[9], g)};
            for (int r = 0; r < 10; ++r) _mm_store_ps(out[r], rows[r]);
            for (int j = 0; j < 4; ++j) {
                if (!(bits & (1 << j))) continue;
                const std::size_t p = k[g][j], c = i + static_cast<std::size_t>(j);
                _px[p] = out[0][j], _py[p] = out[1][j], _pz[p] = out[2][j];
                // The candidate's record, as CollideOne keeps it: the first touch or a deeper one replaces it.
                if (!_hitTouched[c] || out[3][j] < _hitDeepest[c]) {
                    _hitDeepest[c] = out[3][j];
                    _hitPx[c] = out[4][j], _hitPy[c] = out[5][j], _hitPz[c] = out[6][j];
                    _hitNx[c] = out[7][j], _hitNy[c] = out[8][j], _hitNz[c] = out[9][j];
                }
                _hitTouched[c] = ~0u;
            }
            continue;
        }
        _mm_storeu_ps(&_px[k[g][0]], Group(v[0], g));
        _mm_storeu_ps(&_py[k[g][0]], Group(v[1], g));
        _mm_storeu_ps(&_pz[k[g][0]], Group(v[2], g));
        // The candidates' record, as CollideOne keeps it: the first touch or a deeper one replaces it.
        const __m128 touched = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&_hitTouched[i])));
        const __m128 deepest = _mm_loadu_ps(&_hitDeepest[i]);
        const __m128 lv = Group(live, g), dg = Group(v[3], g);
        const __m128 replace = _mm_and_ps(lv, _mm_or_ps(_mm_andnot_ps(touched, ones), _mm_cmplt_ps(dg, deepest)));
        auto keep = [&](std::vector<float>& to, __m128 value) {
            _mm_storeu_ps(&to[i], Select<Four, 1>({replace}, {value}, {_mm_loadu_ps(&to[i])}).v[0]);
        };
        keep(_hitDeepest, dg);
        keep(_hitPx, Group(v[4], g)), keep(_hitPy, Group(v[5], g)), keep(_hitPz, Group(v[6], g));
        keep(_hitNx, Group(v[7], g)), keep(_hitNy, Group(v[8], g)), keep(_hitNz, Group(v[9], g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&_hitTouched[i]), _mm_castps_si128(_mm_or_ps(touched, lv)));
    }
}

// N registers' blocks of candidates on boxes (FindBlocks), on distinct particles, lane for lane the
// operations of CollideOne and ShapeDistance's outside branch of a box in the same order, so the results
// are bit-identical; handling distinct particles at once is handling them in order. A block's lanes past
// its count repeat its last candidate and are left out of every result. Returns the blocks left
// untouched because one of their particles lies inside its box (or on it): the caller then takes those
// one by one.
template <class T, int N>
TF_ROPE_INLINE int RopeSolver::CollideBoxLanes(const std::size_t* first, const int* count, float mu) {
    static constexpr int G = N * T::kGroups;
    std::size_t k[G][4];
    const float* lanes[G];
    int used = 0;
    for (int g = 0; g < G; ++g) {
        for (int j = 0; j < 4; ++j) {
            const std::size_t c = first[g] + static_cast<std::size_t>(std::min(j, count[g] - 1));
            k[g][j] = static_cast<std::size_t>(_candidates[c].particle);
        }
        lanes[g] = &_shapeLanes[static_cast<std::size_t>(_candidates[first[g]].shape) * kLaneFloats];
        used |= ((1 << count[g]) - 1) << (4 * g);
    }
    // Four consecutive particles, the usual case of a rope lying on a box, load and store whole.
    bool run[G];
    for (int g = 0; g < G; ++g) run[g] = count[g] == 4 && k[g][3] == k[g][0] + 3;
    using Lanes = LV<T, N>;
    auto at = [&lanes](int i) TF_ROPE_INLINE_LAMBDA { return Load<T, N>(lanes, static_cast<std::size_t>(4 * i)); };
    auto load = [&k, &run](const std::vector<float>& v) TF_ROPE_INLINE_LAMBDA {
        __m128 r[G];
        for (int g = 0; g < G; ++g)
            r[g] = run[g] ? _mm_loadu_ps(&v[k[g][0]]) : _mm_setr_ps(v[k[g][0]], v[k[g][1]], v[k[g][2]], v[k[g][3]]);
        return Join<T, N>(r);
    };
    const Lanes zero = All<T, N>(0.0f);

    const Lanes px = load(_px), py = load(_py), pz = load(_pz);
    const BoxLocal<T, N> b = BoxLanes<T, N>(lanes, px, py, pz);
    const int outside = Bits(Gt(b.out, zero)) | ~used;
    int skipped = 0, kept = 0;
    for (int g = 0; g < G; ++g) {
        if (((outside >> (4 * g)) & 0xF) != 0xF)
            skipped |= 1 << g;
        else
            kept |= (used >> (4 * g) & 0xF) << (4 * g);
    }
    if (!kept) return skipped;
    const Lanes len = Sqrt(b.out);
    // A zero over a positive length is that zero, sign and all: most contacts lie square on a face, and
    // the division (the slowest step here) is left out for the axes along it.
    auto over = [&](const Lanes& v) TF_ROPE_INLINE_LAMBDA {
        return (Bits(Eq(v, zero)) & kept) == kept ? v : v / len;
    };
    const Lanes nlx = over(b.dx), nly = over(b.dy), nlz = over(b.dz);
    // normal = ax * nl.x + ay * nl.y + az * nl.z; point = center + ax * c.x + ay * c.y + az * c.z
    auto combine = [&](int axis) TF_ROPE_INLINE_LAMBDA {
        return (at(kAx + axis) * nlx + at(kAy + axis) * nly) + at(kAz + axis) * nlz;
    };
    const Lanes nx = combine(0), ny = combine(1), nz = combine(2);
    auto place = [&](int axis) TF_ROPE_INLINE_LAMBDA {
        return ((at(kCenter + axis) + at(kAx + axis) * b.cx) + at(kAy + axis) * b.cy) + at(kAz + axis) * b.cz;
    };
    const Lanes qx = place(0), qy = place(1), qz = place(2);
    const Lanes d = len;

    // CollideOne from the distance on.
    const Lanes depth = load(_r) - d;
    const Lanes live = Neq(load(_w), zero) & Gt(depth, zero);
    const int liveBits = Bits(live) & kept;
    if (liveBits == 0) return skipped;
    Lanes ox, oy, oz;
    PushOut(px, py, pz, nx, ny, nz, depth, load(_x), load(_y), load(_z), mu, liveBits, ox, oy, oz);
    // A particle that does not touch keeps its bits.
    ox = Select(live, ox, px), oy = Select(live, oy, py), oz = Select(live, oz, pz);

    KeepLanes(k, run, first, liveBits, live, {ox, oy, oz, d, qx, qy, qz, nx, ny, nz});
    return skipped;
}

#if TF_ROPE_WIDE_CONTACTS
// Two blocks in one register of eight lanes, for processors with them: built whole for those lanes.
__attribute__((target("avx2"), flatten)) int RopeSolver::CollideBoxWide(const std::size_t* first, const int* count,
                                                                          float mu) {
    return CollideBoxLanes<Eight, 1>(first, count, mu);
}
#endif

// N registers' blocks of two to four candidates on capsules (FindBlocks), on distinct particles, lane for lane the
// operations of CollideOne and ShapeDistance for a capsule in the same order, so the results are
// bit-identical. The particles need not be consecutive: they are gathered and scattered one by one;
// the lanes past a block's count repeat its last candidate and are left out of every result.
template <class T, int N>
TF_ROPE_INLINE void RopeSolver::CollideCapsuleLanes(const std::size_t* first, const int* count, float mu) {
    static constexpr int G = N * T::kGroups;
    using Lanes = LV<T, N>;
    std::size_t k[G][4];
    const Shape* shape[G];
    int used = 0;
    for (int g = 0; g < G; ++g) {
        for (int j = 0; j < 4; ++j) {
            const std::size_t c = first[g] + static_cast<std::size_t>(std::min(j, count[g] - 1));
            k[g][j] = static_cast<std::size_t>(_candidates[c].particle);
        }
        shape[g] = &_shapes[static_cast<std::size_t>(_candidates[first[g]].shape)];
        used |= ((1 << count[g]) - 1) << (4 * g);
    }
    // Four consecutive particles, the usual case of a rope running past a capsule, load and store whole.
    bool run[G];
    for (int g = 0; g < G; ++g) run[g] = count[g] == 4 && k[g][3] == k[g][0] + 3;
    auto load = [&k, &run](const std::vector<float>& v) TF_ROPE_INLINE_LAMBDA {
        __m128 r[G];
        for (int g = 0; g < G; ++g)
            r[g] = run[g] ? _mm_loadu_ps(&v[k[g][0]]) : _mm_setr_ps(v[k[g][0]], v[k[g][1]], v[k[g][2]], v[k[g][3]]);
        return Join<T, N>(r);
    };
    auto constant = [&shape](auto field) TF_ROPE_INLINE_LAMBDA {
        __m128 r[G];
        for (int g = 0; g < G; ++g) r[g] = _mm_set1_ps(field(*shape[g]));
        return Join<T, N>(r);
    };
    const Lanes zero = All<T, N>(0.0f);
    const Lanes cx = constant([](const Shape& s) { return s.center.x; });
    const Lanes cy = constant([](const Shape& s) { return s.center.y; });
    const Lanes cz = constant([](const Shape& s) { return s.center.z; });
    const Lanes ax = constant([](const Shape& s) { return s.axis.x; });
    const Lanes ay = constant([](const Shape& s) { return s.axis.y; });
    const Lanes az = constant([](const Shape& s) { return s.axis.z; });
    const Lanes hh = constant([](const Shape& s) { return s.halfHeight; });
    const Lanes nhh = constant([](const Shape& s) { return -s.halfHeight; });
    const Lanes radius = constant([](const Shape& s) { return s.radius; });

    const Lanes px = load(_px), py = load(_py), pz = load(_pz);
    const Lanes along = ((px - cx) * ax + (py - cy) * ay) + (pz - cz) * az;
    const Lanes t = Select(Lt(along, nhh), nhh, Select(Lt(hh, along), hh, along));
    const Lanes sx = cx + ax * t, sy = cy + ay * t, sz = cz + az * t;
    const Lanes dx = px - sx, dy = py - sy, dz = pz - sz;
    const Lanes len = Sqrt((dx * dx + dy * dy) + dz * dz);
    const Lanes away = Gt(len, All<T, N>(1e-12f));
    const Lanes nx = Select(away, dx / len, zero), ny = Select(away, dy / len, All<T, N>(1.0f)),
               nz = Select(away, dz / len, zero);
    const Lanes qx = sx + nx * radius, qy = sy + ny * radius, qz = sz + nz * radius;
    const Lanes d = len - radius;

    // CollideOne from the distance on.
    const Lanes depth = load(_r) - d;
    const Lanes live = Neq(load(_w), zero) & Gt(depth, zero);
    const int liveBits = Bits(live) & used;
    if (liveBits == 0) return;
    Lanes ox, oy, oz;
    PushOut(px, py, pz, nx, ny, nz, depth, load(_x), load(_y), load(_z), mu, liveBits, ox, oy, oz);

    // A particle that does not touch keeps its bits.
    ox = Select(live, ox, px), oy = Select(live, oy, py), oz = Select(live, oz, pz);
    KeepLanes(k, run, first, liveBits, live, {ox, oy, oz, d, qx, qy, qz, nx, ny, nz});
}
#if TF_ROPE_WIDE_CONTACTS
__attribute__((target("avx2"), flatten)) void RopeSolver::CollideCapsuleWide(const std::size_t* first, const int* count,
                                                                              float mu) {
    CollideCapsuleLanes<Eight, 1>(first, count, mu);
}
#endif
#endif

// A particle whose prediction is not finite goes back to where it was, so the fault never reaches the
// velocities or the neighbours of the next substep.
void RopeSolver::GuardFinite() {
    bool bad = false;
    for (const Range& r : _awake) {
        const auto k = static_cast<std::size_t>(r.first);
        bad = AnyNotFinite(&_px[k], &_py[k], &_pz[k], static_cast<std::size_t>(r.end - r.first)) || bad;
    }
    if (!bad) return;
    for (std::size_t i = 0; i < _x.size(); ++i) {
        const float t = (_px[i] - _px[i]) + (_py[i] - _py[i]) + (_pz[i] - _pz[i]);
        if (t == t) continue;
        _px[i] = _x[i];
        _py[i] = _y[i];
        _pz[i] = _z[i];
        const int slot = _particleSlot[i];
        if (_badSlots.empty() || _badSlots.back() != slot) _badSlots.push_back(slot);
    }
}

namespace {

// Velocities take damping and gravity, positions are predicted from them.
TF_ROPE_CLONES void Predict(const float* __restrict x, const float* __restrict y, const float* __restrict z,
                            float* __restrict px, float* __restrict py, float* __restrict pz, float* __restrict vx,
                            float* __restrict vy, float* __restrict vz, const float* __restrict damp, std::size_t n,
                            Vector3 g, float h) {
    for (std::size_t i = 0; i < n; ++i) {
        vx[i] = vx[i] * damp[i] + g.x;
        vy[i] = vy[i] * damp[i] + g.y;
        vz[i] = vz[i] * damp[i] + g.z;
        px[i] = x[i] + vx[i] * h;
        py[i] = y[i] + vy[i] * h;
        pz[i] = z[i] + vz[i] * h;
    }
}

// Velocities from the substep's displacement; the predictions become the positions.
TF_ROPE_CLONES void Advance(float* __restrict x, float* __restrict y, float* __restrict z,
                            const float* __restrict px, const float* __restrict py, const float* __restrict pz,
                            float* __restrict vx, float* __restrict vy, float* __restrict vz, std::size_t n,
                            float invH) {
    for (std::size_t i = 0; i < n; ++i) {
        vx[i] = (px[i] - x[i]) * invH;
        vy[i] = (py[i] - y[i]) * invH;
        vz[i] = (pz[i] - z[i]) * invH;
        x[i] = px[i];
        y[i] = py[i];
        z[i] = pz[i];
    }
}

// One substep's Advance and the next one's Predict in one pass: the same operations per particle in the
// same order, one walk over the arrays instead of two.
TF_ROPE_CLONES void AdvancePredict(float* __restrict x, float* __restrict y, float* __restrict z,
                                   float* __restrict px, float* __restrict py, float* __restrict pz,
                                   float* __restrict vx, float* __restrict vy, float* __restrict vz,
                                   const float* __restrict damp, std::size_t n, float invH, Vector3 g, float h) {
    for (std::size_t i = 0; i < n; ++i) {
        const float ax = (px[i] - x[i]) * invH, ay = (py[i] - y[i]) * invH, az = (pz[i] - z[i]) * invH;
        x[i] = px[i];
        y[i] = py[i];
        z[i] = pz[i];
        vx[i] = ax * damp[i] + g.x;
        vy[i] = ay * damp[i] + g.y;
        vz[i] = az * damp[i] + g.z;
        px[i] = x[i] + vx[i] * h;
        py[i] = y[i] + vy[i] * h;
        pz[i] = z[i] + vz[i] * h;
    }
}

}  // namespace

void RopeSolver::Substep(float h, float f1, bool first, bool last) {
    const int n = ParticleCount();
    const auto un = static_cast<std::size_t>(n);
    float* px = _px.data();
    float* py = _py.data();
    float* pz = _pz.data();
    // Past the first substep, the last one's advance predicted this one's positions.
    if (first)
        for (const Range& r : _awake) {
            const auto k = static_cast<std::size_t>(r.first);
            Predict(_x.data() + k, _y.data() + k, _z.data() + k, px + k, py + k, pz + k, _vx.data() + k,
                    _vy.data() + k, _vz.data() + k, _damp.data() + k, static_cast<std::size_t>(r.end - r.first),
                    _settings.gravity * h, h);
        }
    for (const Pin& pin : _pins) {
        const Vector3 p = pin.from + (pin.to - pin.from) * f1;
        const auto k = static_cast<std::size_t>(pin.particle);
        px[k] = p.x;
        py[k] = p.y;
        pz[k] = p.z;
    }
    // Only the passes' rows start from zero: the rest is never read.
    const std::size_t bends = BendsOfFirstRow(un);
    for (const Range& r : _passRanges) {
        const auto lo = static_cast<std::size_t>(r.first), span = static_cast<std::size_t>(r.end - r.first) / 2 + 2;
        auto zero = [span](std::vector<float>& v, std::size_t at) {
            const std::size_t from = std::min(v.size(), at), to = std::min(v.size(), at + span);
            std::fill(v.data() + from, v.data() + to, 0.0f);
        };
        zero(_lambda, lo / 2);
        zero(_lambda, (un + 1) / 2 + lo / 2);
        if (_anyBending) {
            zero(_bLambda, lo / 2);
            zero(_bLambda, bends + lo / 2);
        }
    }
    for (int it = 0; it < _settings.iterations; ++it) {
        for (const Range& r : _passRanges) {
            const auto lo = static_cast<std::size_t>(r.first);
            for (int parity : {0, 1}) {
                const std::size_t at = (parity ? (un + 1) / 2 : 0) + lo / 2;
                const LengthRow row{_lenRest.data() + at, _lenAlpha.data() + at, _lenInvDen.data() + at,
                                    _lenMask.data() + at, _lambda.data() + at};
                ProjectLengths(px, py, pz, _w.data(), row, r.first, r.end, parity);
            }
        }
        if (_anyBending)
            for (const Range& r : _passRanges)
                for (int first : {0, 2}) {
                    const std::size_t at = (first ? bends : 0) + static_cast<std::size_t>(r.first) / 2;
                    const LengthRow row{_bendRest.data() + at, _bendAlpha.data() + at, _bendInvDen.data() + at,
                                        _bendMask.data() + at, _bLambda.data() + at};
                    ProjectBends(px, py, pz, _w.data(), row, r.first, r.end, first);
                }
    }
    if (!_candidates.empty()) Collide();
    GuardFinite();
    for (const Range& r : _awake) {
        const auto k = static_cast<std::size_t>(r.first), count = static_cast<std::size_t>(r.end - r.first);
        if (last)
            Advance(_x.data() + k, _y.data() + k, _z.data() + k, px + k, py + k, pz + k, _vx.data() + k,
                    _vy.data() + k, _vz.data() + k, count, 1.0f / h);
        else
            AdvancePredict(_x.data() + k, _y.data() + k, _z.data() + k, px + k, py + k, pz + k, _vx.data() + k,
                           _vy.data() + k, _vz.data() + k, _damp.data() + k, count, 1.0f / h, _settings.gravity * h,
                           h);
    }
}

void RopeSolver::CheckTears(float dt, std::vector<std::pair<SimulatedRope*, int>>& torn) {
    for (const Slot& s : _slots) {
        SimulatedRope* rope = s.rope;
        // A sleeper never lies beyond its tear limit (FallAsleep), and nothing stretches it.
        if (!rope || s.asleep) continue;
        // Of the segments that have stayed beyond their limit for the rope's tear delay, the most stretched
        // tears; one tear per rope and step. Time beyond the limit counts only while tearing is on.
        float worst = 0.0f;
        int segment = -1;
        const auto first = static_cast<std::size_t>(s.first), count = static_cast<std::size_t>(s.count);
        _stretch.resize(count);
        Stretches(&_x[first], &_y[first], &_z[first], count, rope->_spacing, _stretch.data());
        for (int i = 0; i + 1 < s.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (rope->_torn[k]) continue;
            const float stretch = _stretch[k];
            const bool over = rope->_tearingEnabled && stretch > rope->_tearResistance && stretch > rope->_tearFloor[k];
            rope->_overLimit[k] = over ? rope->_overLimit[k] + dt : 0.0f;
            if (over && rope->_overLimit[k] + 1e-6f >= rope->_tearDelay && stretch > worst) {
                worst = stretch;
                segment = i;
            }
        }
        if (segment < 0) continue;
        torn.emplace_back(rope, segment);
        for (std::size_t i = 0; i + 1 < count; ++i) {
            rope->_tearFloor[i] = _stretch[i];
            rope->_overLimit[i] = 0.0f;
        }
    }
}

void RopeSolver::FixedStep(float dt) {
    std::optional<ProfileScope> profile;
    if (Engine* engine = Engine::Current()) profile.emplace(engine->Profiler(), FramePhase::RopeSolver);
    if (_dirty) Pack();
    if (!(dt > 0.0f)) return;
    const int substeps = _settings.substeps;
    const float h = dt / static_cast<float>(substeps);
    _badSlots.clear();
    GatherShapes();
    WakeDisturbed();
    FindRanges();
    Prepare(h);
    FindCandidates(dt);
    for (int s = 0; s < substeps; ++s)
        Substep(h, static_cast<float>(s + 1) / static_cast<float>(substeps), s == 0, s + 1 == substeps);

    for (int slot : _badSlots) {
        SimulatedRope* rope = _slots[static_cast<std::size_t>(slot)].rope;
        if (!rope || rope->_nonFiniteLogged) continue;
        rope->_nonFiniteLogged = true;
        Log::Warning("rope \"{}\": a non-finite particle position was refused; it stays at its last valid one",
                     rope->GetObject().Name());
    }

    std::vector<std::pair<SimulatedRope*, int>> found;
    CheckTears(dt, found);
    std::vector<std::pair<Ref<SimulatedRope>, RopeTearInfo>> tears;
    for (const auto& [rope, segment] : found) {
        RopeTearInfo info;
        info.segment = segment;
        info.particleA = rope->SolverIndex(segment);
        info.particleB = info.particleA + 1;
        const Vector3 a = Position(info.particleA), b = Position(info.particleB);
        info.position = (a + b) * 0.5f;
        info.stretch = glm::length(b - a) / rope->_spacing;
        rope->_torn[static_cast<std::size_t>(segment)] = true;
        ++rope->_tearCount;
        tears.emplace_back(rope, info);
    }

    Report();
    FallAsleep(dt);
    // The solver's own work ends here; its handlers count in the physics phase only.
    profile.reset();
    // Handlers may create or destroy ropes; removed ones stay packed away until the next step.
    for (auto& [rope, info] : tears)
        if (SimulatedRope* r = rope.Get()) r->RaiseTorn(info);
    ContactReport.Invoke(*this, _contacts);
}

void RopeSolver::Report() {
    std::size_t total = _candidates.size();
    for (const Slot& s : _slots)
        if (s.rope && s.asleep) total += s.rest.contacts.size();
    _contacts.resize(total);
    RopeContact* out = _contacts.data();
    std::size_t kept = 0;
    // One candidate per particle and shape, so no two contacts tie; rope by rope in the arrays' order,
    // each in order, is the whole list in order. A sleeper's are those it fell asleep with.
    const auto before = [](const RopeContact& a, const RopeContact& b) {
        return a.simplex != b.simplex ? a.simplex < b.simplex : a.collider < b.collider;
    };
    for (Slot& s : _slots) {
        s.contactsFirst = kept;
        if (s.rope && s.asleep) {
            for (RopeContact c : s.rest.contacts) {
                c.simplex += s.first;
                out[kept++] = c;
            }
            s.contactsEnd = kept;
            continue;
        }
        // Every candidate is written and only those that touched are kept: no branch to mispredict.
        for (std::size_t i = s.candidatesFirst; i < s.candidatesEnd; ++i) {
            const Candidate& c = _candidates[i];
            out[kept] = {c.particle, _shapes[static_cast<std::size_t>(c.shape)].collider,
                         Vector3{_hitPx[i], _hitPy[i], _hitPz[i]}, Vector3{_hitNx[i], _hitNy[i], _hitNz[i]},
                         _hitDeepest[i]};
            kept += _hitTouched[i] ? 1 : 0;
        }
        // A list already in order (a rope touching one collider) needs no sort.
        RopeContact* const from = out + s.contactsFirst;
        if (!std::is_sorted(from, out + kept, before)) std::sort(from, out + kept, before);
        s.contactsEnd = kept;
    }
    _contacts.resize(kept);
}

RopeSolver::RopeConstants RopeSolver::Constants(const SimulatedRope& rope) {
    return {rope._spacing,           rope._stretchingScale,        rope._particleMass,
           rope._particleRadius,    rope._damping,                rope._stretchCompliance,
           rope._bendCompliance,    rope._bending ? 1.0f : 0.0f,  rope._tearResistance,
           rope._tearDelay,         rope._tearingEnabled ? 1.0f : 0.0f, static_cast<float>(rope._tearCount)};
}

bool RopeSolver::Disturbed(const Slot& s) {
    const Rest& rest = s.rest;
    const RopeConstants now = Constants(*s.rope);
    // A stretching scale that the game sets every frame from positions differs in its last bits from
    // one frame to the next; such a change moves nothing that anyone could see.
    for (std::size_t i = 0; i < now.size(); ++i)
        if (!(std::abs(now[i] - rest.constants[i]) <= 1e-4f * std::max(std::abs(now[i]), std::abs(rest.constants[i]))))
            return true;
    std::size_t pins = 0;
    for (const auto& ref : s.rope->_attachments) {
        const RopeAttachment* att = ref.Get();
        if (!att || !att->IsLive() || !att->Target()) continue;
        const int p = att->End() == RopeEnd::Start ? 0 : s.count - 1;
        if (pins == rest.pins.size() || rest.pins[pins].particle != p ||
            att->Target()->Position() != rest.pins[pins].to)
            return true;
        ++pins;
    }
    if (pins != rest.pins.size()) return true;

    auto touched = [&rest](int collider) {
        return std::find(rest.colliders.begin(), rest.colliders.end(), collider) != rest.colliders.end();
    };
    if (std::any_of(_goneColliders.begin(), _goneColliders.end(), touched)) return true;
    if (std::any_of(rest.colliders.begin(), rest.colliders.end(), [this](int c) {
            return std::binary_search(_changedColliders.begin(), _changedColliders.end(), c);
        }))
        return true;
    const float reach = s.rope->_particleRadius + _settings.contactMargin;
    // A collider that has come near: it wakes the rope once it is within a particle's reach.
    auto near = [&](std::size_t index) {
        const Shape& sh = _shapes[index];
        if (glm::any(glm::lessThan(rest.hi, sh.lo)) || glm::any(glm::greaterThan(rest.lo, sh.hi))) return false;
        for (int i = s.first; i < s.first + s.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            Vector3 n, q;
            if (ShapeDistance(sh, Vector3{_x[k], _y[k], _z[k]}, n, q) < reach) return true;
        }
        return false;
    };
    if (!std::isfinite(rest.lo.x) || !std::isfinite(rest.hi.x))
        return std::any_of(_changedShapes.begin(), _changedShapes.end(), near);
    // A shape meets the bounds only if its low x is at most their high x and its high x, at most its low
    // x plus the widest, at least their low x; the margin covers the rounding of that sum.
    const float from = rest.lo.x - (_changedWidthX * 1.001f + 0.01f + 1e-5f * std::abs(rest.lo.x));
    auto first = std::lower_bound(_changedByX.begin(), _changedByX.end(), from,
                                  [](const std::pair<float, std::size_t>& e, float v) { return e.first < v; });
    for (; first != _changedByX.end() && first->first <= rest.hi.x; ++first)
        if (near(first->second)) return true;
    return std::any_of(_changedUnbounded.begin(), _changedUnbounded.end(), near);
}

void RopeSolver::SortChangedShapes() {
    _changedColliders.clear();
    _changedByX.clear();
    _changedUnbounded.clear();
    _changedWidthX = 0.0f;
    for (const std::size_t index : _changedShapes) {
        const Shape& sh = _shapes[index];
        _changedColliders.push_back(sh.collider);
        const float width = sh.hi.x - sh.lo.x;
        if (std::isfinite(sh.lo.x) && std::isfinite(sh.hi.x) && std::isfinite(width)) {
            _changedByX.emplace_back(sh.lo.x, index);
            _changedWidthX = std::max(_changedWidthX, width);
        } else {
            _changedUnbounded.push_back(index);
        }
    }
    std::sort(_changedColliders.begin(), _changedColliders.end());
    std::sort(_changedByX.begin(), _changedByX.end());
}

// Since the shapes come in collider order, a merge tells what changed since the last step.
void RopeSolver::CompareShapes() {
    _changedShapes.clear();
    _goneColliders.clear();
    std::size_t j = 0;
    for (std::size_t i = 0; i < _shapes.size(); ++i) {
        const int c = _shapes[i].collider;
        while (j < _lastShapes.size() && _lastShapes[j].collider < c)
            _goneColliders.push_back(_lastShapes[j++].collider);
        if (j < _lastShapes.size() && _lastShapes[j].collider == c) {
            // A shape from its collider's memo is what the collider gave in the last step.
            if (!_shapeKept[i] && !SameShape(_lastShapes[j], _shapes[i])) _changedShapes.push_back(i);
            ++j;
        } else {
            _changedShapes.push_back(i);
        }
    }
    for (; j < _lastShapes.size(); ++j) _goneColliders.push_back(_lastShapes[j].collider);
}

void RopeSolver::WakeDisturbed() {
    CompareShapes();
    SortChangedShapes();
    for (Slot& s : _slots)
        if (s.rope && s.asleep && Disturbed(s)) {
            s.asleep = false;
            s.still = 0.0f;
            s.rest = Rest{};
        }
}

void RopeSolver::FindRanges() {
    _awake.clear();
    _passRanges.clear();
    const int n = ParticleCount();
    for (const Slot& s : _slots) {
        if (!s.rope || s.asleep || s.count == 0) continue;
        const int end = s.first + s.count;
        if (!_awake.empty() && _awake.back().end == s.first)
            _awake.back().end = end;
        else
            _awake.push_back({s.first, end});
        const int lo = s.first & ~7, hi = std::min(n, (end + 7) & ~7);
        if (!_passRanges.empty() && _passRanges.back().end >= lo)
            _passRanges.back().end = std::max(_passRanges.back().end, hi);
        else
            _passRanges.push_back({lo, hi});
    }
}

// After the step: a rope with its ends still, nothing near its tear limit and every particle within the
// sleep distance of where it was when the rope last moved, counts the time; once it has been still for
// the sleep delay it sleeps. A rope under tension never quite settles: its particles tremble in place
// at a few centimetres a second, which is why the test is on where they are, not on their speed.
void RopeSolver::FallAsleep(float dt) {
    if (!(_settings.sleepDistance > 0.0f)) return;
    const float limit = _settings.sleepDistance * _settings.sleepDistance;
    std::size_t pin = 0;
    for (std::size_t slot = 0; slot < _slots.size(); ++slot) {
        Slot& s = _slots[slot];
        const int end = s.first + s.count;
        const std::size_t pinsFirst = pin;
        while (pin < _pins.size() && _pins[pin].particle < end) ++pin;
        if (!s.rope || s.asleep) continue;
        bool still = std::none_of(_pins.begin() + static_cast<std::ptrdiff_t>(pinsFirst),
                                  _pins.begin() + static_cast<std::ptrdiff_t>(pin),
                                  [](const Pin& p) { return p.from != p.to; }) &&
                     std::none_of(s.rope->_overLimit.begin(), s.rope->_overLimit.end(),
                                  [](float t) { return t > 0.0f; });
        const auto count = static_cast<std::size_t>(s.count);
        still = still && s.since.size() == 3 * count;
        const auto k = static_cast<std::size_t>(s.first);
        const float* sx = s.since.data();
        still = still && AllWithin(&_x[k], &_y[k], &_z[k], sx, sx + count, sx + 2 * count, count, limit);
        if (!still) {
            s.since.resize(3 * count);
            std::copy_n(&_x[k], count, s.since.begin());
            std::copy_n(&_y[k], count, s.since.begin() + static_cast<std::ptrdiff_t>(count));
            std::copy_n(&_z[k], count, s.since.begin() + static_cast<std::ptrdiff_t>(2 * count));
            s.still = 0.0f;
            continue;
        }
        s.still += dt;
        if (s.still + 1e-6f < _settings.sleepDelay) continue;

        s.asleep = true;
        s.since.clear();
        Rest& rest = s.rest;
        rest.length = -1.0f;
        rest.constants = Constants(*s.rope);
        rest.pins.clear();
        for (std::size_t p = pinsFirst; p < pin; ++p)
            rest.pins.push_back({_pins[p].particle - s.first, _pins[p].to, _pins[p].to});
        rest.contacts.assign(_contacts.begin() + static_cast<std::ptrdiff_t>(s.contactsFirst),
                             _contacts.begin() + static_cast<std::ptrdiff_t>(s.contactsEnd));
        for (RopeContact& c : rest.contacts) c.simplex -= s.first;
        rest.colliders.clear();
        for (std::size_t c = s.candidatesFirst; c < s.candidatesEnd; ++c) {
            const int collider = _shapes[static_cast<std::size_t>(_candidates[c].shape)].collider;
            if (std::find(rest.colliders.begin(), rest.colliders.end(), collider) == rest.colliders.end())
                rest.colliders.push_back(collider);
        }
        Vector3 lo{INFINITY}, hi{-INFINITY};
        for (int i = s.first; i < end; ++i) {
            const auto k = static_cast<std::size_t>(i);
            lo = glm::min(lo, Vector3{_x[k], _y[k], _z[k]});
            hi = glm::max(hi, Vector3{_x[k], _y[k], _z[k]});
            _vx[k] = _vy[k] = _vz[k] = 0.0f;
        }
        const float reach = s.rope->_particleRadius + _settings.contactMargin;
        rest.lo = lo - Vector3{reach};
        rest.hi = hi + Vector3{reach};
    }
}

}  // namespace tf::engine
