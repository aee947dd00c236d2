#pragma once
// The contacts' lanes, written once over the lane kinds (lanes.h): blocks of candidates on one box or
// one capsule (see RopeSolver::FindBlocks), on distinct particles, lane for lane the operations of the
// one-by-one path (RopeSolver::CollideOne and the shape distance) in the same order, so the results are
// bit-identical; handling distinct particles at once is handling them in order. A block's lanes past its
// count repeat its last candidate and are left out of every result.
#include "platform/rope/kernels.h"
#include "platform/rope/lanes.h"

#if defined(__SSE2__)
namespace tf::engine {
namespace {

// The one-by-one response, lane for lane: out along the normal by the depth, then friction against the
// substep's motion from x (the position at its start). `liveBits`: the lanes that touch.
template <class T, int N>
TF_ROPE_INLINE void PushOut(const LV<T, N>& px, const LV<T, N>& py, const LV<T, N>& pz, const LV<T, N>& nx,
                            const LV<T, N>& ny, const LV<T, N>& nz, const LV<T, N>& depth, const LV<T, N>& x,
                            const LV<T, N>& y, const LV<T, N>& z, float mu, int liveBits, LV<T, N>& ox,
                            LV<T, N>& oy, LV<T, N>& oz) {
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

// The shape distance's first half for a box, lane for lane the scalar operations (glm's max(x, y) is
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

// Which of four points lie nearer than `reach` to a box, by the shape distance's value: outside the
// rounded square root, inside minus the depth of the nearest face (the first of equal ones).
// Only the comparison is used, so abs may clear the sign where glm's keeps a negative zero.
TF_ROPE_INLINE int BoxNearer(const float* lanes, __m128 px, __m128 py, __m128 pz, __m128 reach) {
    const BoxLocal<Four, 1> b = BoxLanes<Four, 1>(&lanes, {px}, {py}, {pz});
    const __m128 sign = _mm_set1_ps(-0.0f);
    auto depth = [&](int axis, L<1> l) TF_ROPE_INLINE_LAMBDA {
        return _mm_sub_ps(_mm_loadu_ps(lanes + 4 * (kHalf + axis)), _mm_andnot_ps(sign, l.v[0]));
    };
    const __m128 ex = depth(0, b.lx), ey = depth(1, b.ly), ez = depth(2, b.lz);
    const __m128 nearest = _mm_min_ps(ez, _mm_min_ps(ey, ex));
    const __m128 out = b.out.v[0];
    const __m128 d =
        Select<Four, 1>({_mm_cmpgt_ps(out, _mm_setzero_ps())}, {_mm_sqrt_ps(out)}, {_mm_xor_ps(nearest, sign)}).v[0];
    return _mm_movemask_ps(_mm_cmplt_ps(d, reach));
}

// The lane blocks' results, as the one-by-one path keeps them: each touching particle's new position,
// and each candidate's record where it is the candidate's first touch or a deeper one. `v`: the
// positions (a lane that does not touch holding its old one), the distance, the surface point and the
// normal. `run`: the group's particles are consecutive.
template <class Lanes, int G>
TF_ROPE_INLINE void KeepLanes(const RopeContactArrays& a, const std::size_t (&k)[G][4], const bool (&run)[G],
                              const std::size_t* first, int liveBits, const Lanes& live, const Lanes (&v)[10]) {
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
                a.px[p] = out[0][j], a.py[p] = out[1][j], a.pz[p] = out[2][j];
                if (!a.hitTouched[c] || out[3][j] < a.hitDeepest[c]) {
                    a.hitDeepest[c] = out[3][j];
                    a.hitPx[c] = out[4][j], a.hitPy[c] = out[5][j], a.hitPz[c] = out[6][j];
                    a.hitNx[c] = out[7][j], a.hitNy[c] = out[8][j], a.hitNz[c] = out[9][j];
                }
                a.hitTouched[c] = ~0u;
            }
            continue;
        }
        _mm_storeu_ps(&a.px[k[g][0]], Group(v[0], g));
        _mm_storeu_ps(&a.py[k[g][0]], Group(v[1], g));
        _mm_storeu_ps(&a.pz[k[g][0]], Group(v[2], g));
        const __m128 touched = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&a.hitTouched[i])));
        const __m128 deepest = _mm_loadu_ps(&a.hitDeepest[i]);
        const __m128 lv = Group(live, g), dg = Group(v[3], g);
        const __m128 replace = _mm_and_ps(lv, _mm_or_ps(_mm_andnot_ps(touched, ones), _mm_cmplt_ps(dg, deepest)));
        auto keep = [&](float* to, __m128 value) TF_ROPE_INLINE_LAMBDA {
            _mm_storeu_ps(&to[i], Select<Four, 1>({replace}, {value}, {_mm_loadu_ps(&to[i])}).v[0]);
        };
        keep(a.hitDeepest, dg);
        keep(a.hitPx, Group(v[4], g)), keep(a.hitPy, Group(v[5], g)), keep(a.hitPz, Group(v[6], g));
        keep(a.hitNx, Group(v[7], g)), keep(a.hitNy, Group(v[8], g)), keep(a.hitNz, Group(v[9], g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&a.hitTouched[i]), _mm_castps_si128(_mm_or_ps(touched, lv)));
    }
}

// The groups' particles and their shapes' lanes; `used`: the lanes within each block's count.
template <int G>
TF_ROPE_INLINE int Gather(const RopeContactArrays& a, const std::size_t* first, const int* count,
                          std::size_t (&k)[G][4], const float* (&lanes)[G], bool (&run)[G]) {
    int used = 0;
    for (int g = 0; g < G; ++g) {
        for (int j = 0; j < 4; ++j) {
            const std::size_t c = first[g] + static_cast<std::size_t>(j < count[g] - 1 ? j : count[g] - 1);
            k[g][j] = static_cast<std::size_t>(a.candidates[c].particle);
        }
        lanes[g] = a.shapeLanes + static_cast<std::size_t>(a.candidates[first[g]].shape) * kLaneFloats;
        used |= ((1 << count[g]) - 1) << (4 * g);
        // Four consecutive particles, the usual case of a rope lying on a shape, load and store whole.
        run[g] = count[g] == 4 && k[g][3] == k[g][0] + 3;
    }
    return used;
}

template <class T, int N, int G>
TF_ROPE_INLINE LV<T, N> LoadParticles(const float* v, const std::size_t (&k)[G][4], const bool (&run)[G]) {
    __m128 r[G];
    for (int g = 0; g < G; ++g)
        r[g] = run[g] ? _mm_loadu_ps(&v[k[g][0]]) : _mm_setr_ps(v[k[g][0]], v[k[g][1]], v[k[g][2]], v[k[g][3]]);
    return Join<T, N>(r);
}

// N registers' blocks on boxes, the shape distance's outside branch. Returns the blocks left untouched
// because one of their particles lies inside its box (or on it): the caller takes those one by one.
template <class T, int N>
TF_ROPE_INLINE int CollideBoxLanes(const RopeContactArrays& a, const std::size_t* first, const int* count, float mu) {
    static constexpr int G = N * T::kGroups;
    using Lanes = LV<T, N>;
    std::size_t k[G][4];
    const float* lanes[G];
    bool run[G];
    const int used = Gather<G>(a, first, count, k, lanes, run);
    auto at = [&lanes](int i) TF_ROPE_INLINE_LAMBDA { return Load<T, N>(lanes, static_cast<std::size_t>(4 * i)); };
    auto load = [&k, &run](const float* v) TF_ROPE_INLINE_LAMBDA { return LoadParticles<T, N, G>(v, k, run); };
    const Lanes zero = All<T, N>(0.0f);

    const Lanes px = load(a.px), py = load(a.py), pz = load(a.pz);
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

    // The one-by-one response from the distance on.
    const Lanes depth = load(a.r) - d;
    const Lanes live = Neq(load(a.w), zero) & Gt(depth, zero);
    const int liveBits = Bits(live) & kept;
    if (liveBits == 0) return skipped;
    Lanes ox, oy, oz;
    PushOut(px, py, pz, nx, ny, nz, depth, load(a.x), load(a.y), load(a.z), mu, liveBits, ox, oy, oz);
    // A particle that does not touch keeps its bits.
    ox = Select(live, ox, px), oy = Select(live, oy, py), oz = Select(live, oz, pz);

    KeepLanes(a, k, run, first, liveBits, live, {ox, oy, oz, d, qx, qy, qz, nx, ny, nz});
    return skipped;
}

// N registers' blocks on capsules. The particles need not be consecutive: they are gathered and
// scattered one by one.
template <class T, int N>
TF_ROPE_INLINE void CollideCapsuleLanes(const RopeContactArrays& a, const std::size_t* first, const int* count,
                                        float mu) {
    static constexpr int G = N * T::kGroups;
    using Lanes = LV<T, N>;
    std::size_t k[G][4];
    const float* lanes[G];
    bool run[G];
    const int used = Gather<G>(a, first, count, k, lanes, run);
    auto at = [&lanes](int i) TF_ROPE_INLINE_LAMBDA { return Load<T, N>(lanes, static_cast<std::size_t>(4 * i)); };
    auto load = [&k, &run](const float* v) TF_ROPE_INLINE_LAMBDA { return LoadParticles<T, N, G>(v, k, run); };
    const Lanes zero = All<T, N>(0.0f);
    const Lanes cx = at(kCenter), cy = at(kCenter + 1), cz = at(kCenter + 2);
    const Lanes ax = at(kAxis), ay = at(kAxis + 1), az = at(kAxis + 2);
    const Lanes hh = at(kHalfHeight), nhh = at(kNegHalfHeight), radius = at(kRadius);

    const Lanes px = load(a.px), py = load(a.py), pz = load(a.pz);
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

    // The one-by-one response from the distance on.
    const Lanes depth = load(a.r) - d;
    const Lanes live = Neq(load(a.w), zero) & Gt(depth, zero);
    const int liveBits = Bits(live) & used;
    if (liveBits == 0) return;
    Lanes ox, oy, oz;
    PushOut(px, py, pz, nx, ny, nz, depth, load(a.x), load(a.y), load(a.z), mu, liveBits, ox, oy, oz);

    // A particle that does not touch keeps its bits.
    ox = Select(live, ox, px), oy = Select(live, oy, py), oz = Select(live, oz, pz);
    KeepLanes(a, k, run, first, liveBits, live, {ox, oy, oz, d, qx, qy, qz, nx, ny, nz});
}

}  // namespace
}  // namespace tf::engine
#endif
