#include "platform/rope/solver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/core/log.h"
#include "platform/physics/collider.h"
#include "platform/rope/attachment.h"
#include "platform/rope/simulated_rope.h"

namespace tf::engine {

namespace {

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// XPBD projection of the distance constraint between particles a and b:
// dλ = (-C - α̃λ) / (w_a + w_b + α̃), with the inverse denominator precomputed (0: no constraint).
// Written without branches so that the passes vectorise.
inline float Masked(float v, std::uint32_t mask) {
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) & mask);
}

inline void ProjectPair(float* __restrict x, float* __restrict y, float* __restrict z, const float* __restrict w,
                        const float* __restrict rest, const float* __restrict alpha,
                        const float* __restrict invDen, const std::uint32_t* __restrict mask,
                        float* __restrict lambda, int a, int b) {
    // Masked, not multiplied by zero: a fault in one rope must not leak into its neighbour.
    const std::uint32_t m = mask[a];
    const float dx = Masked(x[b] - x[a], m), dy = Masked(y[b] - y[a], m), dz = Masked(z[b] - z[a], m);
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float dl = (rest[a] - len - alpha[a] * lambda[a]) * invDen[a];
    lambda[a] += dl;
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
// Four projections side by side, lane for lane the same operations in the same order as ProjectPair,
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
inline __m128 Even(const float* p) {
    __m128 e, o;
    Split2(p, e, o);
    return e;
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
inline __m128 First(const float* p) {
    __m128 f, s;
    Split4(p, f, s);
    return f;
}
#endif

// One pass of length constraints over every particle a with a % 2 == parity: each joins a and a+1,
// so the pass touches every particle at most once and its iterations are independent.
void ProjectLengths(float* __restrict x, float* __restrict y, float* __restrict z, const float* __restrict w,
                    const float* __restrict rest, const float* __restrict alpha, const float* __restrict invDen,
                    const std::uint32_t* __restrict mask, float* __restrict lambda, int n, int parity) {
    int a = parity;
#if defined(__SSE2__)
    const float* maskf = reinterpret_cast<const float*>(mask);
    for (; a + 7 < n; a += 8) {
        Lanes l;
        Split2(x + a, l.xa, l.xb);
        Split2(y + a, l.ya, l.yb);
        Split2(z + a, l.za, l.zb);
        Split2(w + a, l.wa, l.wb);
        l.rest = Even(rest + a);
        l.alpha = Even(alpha + a);
        l.inv = Even(invDen + a);
        l.mask = Even(maskf + a);
        __m128 others;  // the other parity's multipliers, written back unchanged
        Split2(lambda + a, l.lambda, others);
        ProjectLanes(l);
        Join2(x + a, l.xa, l.xb);
        Join2(y + a, l.ya, l.yb);
        Join2(z + a, l.za, l.zb);
        Join2(lambda + a, l.lambda, others);
    }
#endif
    for (; a + 1 < n; a += 2) ProjectPair(x, y, z, w, rest, alpha, invDen, mask, lambda, a, a + 1);
}

// Bending constraints join a and a+2; those with a % 4 in {first, first + 1} share no particle.
void ProjectBends(float* __restrict x, float* __restrict y, float* __restrict z, const float* __restrict w,
                  const float* __restrict rest, const float* __restrict alpha, const float* __restrict invDen,
                  const std::uint32_t* __restrict mask, float* __restrict lambda, int n, int first) {
    int base = first;
#if defined(__SSE2__)
    const float* maskf = reinterpret_cast<const float*>(mask);
    for (; base + 7 < n; base += 8) {
        Lanes l;
        Split4(x + base, l.xa, l.xb);
        Split4(y + base, l.ya, l.yb);
        Split4(z + base, l.za, l.zb);
        Split4(w + base, l.wa, l.wb);
        l.rest = First(rest + base);
        l.alpha = First(alpha + base);
        l.inv = First(invDen + base);
        l.mask = First(maskf + base);
        __m128 others;
        Split4(lambda + base, l.lambda, others);
        ProjectLanes(l);
        Join4(x + base, l.xa, l.xb);
        Join4(y + base, l.ya, l.yb);
        Join4(z + base, l.za, l.zb);
        Join4(lambda + base, l.lambda, others);
    }
#endif
    for (; base < n; base += 4)
        for (int a = base; a < base + 2 && a + 2 < n; ++a)
            ProjectPair(x, y, z, w, rest, alpha, invDen, mask, lambda, a, a + 2);
}

// Signed distance of p from the shape's surface, with the outward normal and the surface point.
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

int RopeSolver::Add(SimulatedRope& rope, const std::vector<Vector3>& positions,
                    const std::vector<Vector3>& velocities) {
    const int slot = static_cast<int>(_slots.size());
    const int first = ParticleCount();
    const int count = static_cast<int>(positions.size());
    _slots.push_back({&rope, first, count});
    const std::size_t n = static_cast<std::size_t>(first + count);
    for (auto* v : {&_x, &_y, &_z, &_px, &_py, &_pz, &_vx, &_vy, &_vz, &_w, &_damp, &_r, &_rest, &_alpha,
                    &_invDen, &_lambda, &_bRest, &_bAlpha, &_bInvDen, &_bLambda})
        v->resize(n, 0.0f);
    _particleSlot.resize(n, slot);
    _mask.resize(n, 0u);
    _bMask.resize(n, 0u);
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
    for (const Slot& s : _slots) {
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
        slots.push_back({s.rope, write, s.count});
        s.rope->_slot = slot;
        write += s.count;
    }
    _slots = std::move(slots);
    const auto n = static_cast<std::size_t>(write);
    for (auto* v : {&_x, &_y, &_z, &_px, &_py, &_pz, &_vx, &_vy, &_vz, &_w, &_damp, &_r, &_rest, &_alpha,
                    &_invDen, &_lambda, &_bRest, &_bAlpha, &_bInvDen, &_bLambda})
        v->resize(n);
    _particleSlot.resize(n);
    _mask.resize(n);
    _bMask.resize(n);
    _simplexParticle.resize(n);
    for (std::size_t i = 0; i < n; ++i) _simplexParticle[i] = static_cast<int>(i);
}

// Per-step constants of every rope: masses, pins, damping and the constraints' rest lengths and
// inverse denominators. Cheap next to the substeps, and it picks up every change made since the last step.
void RopeSolver::Prepare(float h) {
    _pins.clear();
    _anyBending = false;
    const float h2 = h * h;
    const float omega = _settings.relaxation;
    for (const Slot& s : _slots) {
        SimulatedRope* rope = s.rope;
        if (!rope) {
            // Left in place until packed: keep it still and out of every constraint.
            for (int i = s.first; i < s.first + s.count; ++i) {
                const auto k = static_cast<std::size_t>(i);
                _w[k] = 0.0f;
                _damp[k] = 0.0f;
                _r[k] = 0.0f;
                _invDen[k] = _bInvDen[k] = 0.0f;
                _mask[k] = _bMask[k] = 0u;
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
        for (const auto& ref : rope->_attachments) {
            RopeAttachment* att = ref.Get();
            if (!att || !att->IsLive() || !att->Target()) continue;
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
        for (int i = 0; i < s.count; ++i) {
            const auto k = static_cast<std::size_t>(s.first + i);
            _rest[k] = rest;
            _alpha[k] = alpha;
            _bRest[k] = 2.0f * rest;
            _bAlpha[k] = bAlpha;
            const bool segment = i + 1 < s.count && !rope->_torn[static_cast<std::size_t>(i)];
            const float den = segment ? _w[k] + _w[k + 1] + alpha : 0.0f;
            _invDen[k] = den > 0.0f ? omega / den : 0.0f;
            _mask[k] = segment ? ~0u : 0u;
            const bool bend = rope->_bending && segment && i + 2 < s.count && !rope->_torn[static_cast<std::size_t>(i + 1)];
            const float bDen = bend ? _w[k] + _w[k + 2] + bAlpha : 0.0f;
            _bInvDen[k] = bDen > 0.0f ? omega / bDen : 0.0f;
            _bMask[k] = bend ? ~0u : 0u;
            _anyBending = _anyBending || bend;
        }
    }
}

void RopeSolver::GatherShapes() {
    _shapes.clear();
    Engine* engine = Engine::Current();
    const ColliderRegistry* registry = engine ? engine->TryGet<ColliderRegistry>() : nullptr;
    if (!registry) return;
    registry->ForEachLive([this](Collider& c) {
        if (c.IsTrigger()) return;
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
        if (Finite(s.lo) && Finite(s.hi)) _shapes.push_back(s);
    });
}

// Pairs of a particle and a shape that it may reach during this step, found once per step.
void RopeSolver::FindCandidates(float dt) {
    _candidates.clear();
    if (_shapes.empty()) return;
    const float margin = _settings.contactMargin;
    for (const Slot& s : _slots) {
        if (!s.rope || s.count == 0) continue;
        Vector3 lo{INFINITY}, hi{-INFINITY};
        float reach = 0.0f;
        for (int i = s.first; i < s.first + s.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            const Vector3 p{_x[k], _y[k], _z[k]};
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
            const float speed = std::sqrt(_vx[k] * _vx[k] + _vy[k] * _vy[k] + _vz[k] * _vz[k]);
            reach = std::max(reach, speed * dt);
        }
        reach += s.rope->_particleRadius + margin;
        lo -= Vector3{reach};
        hi += Vector3{reach};
        for (int si = 0; si < static_cast<int>(_shapes.size()); ++si) {
            const Shape& sh = _shapes[static_cast<std::size_t>(si)];
            if (glm::any(glm::lessThan(hi, sh.lo)) || glm::any(glm::greaterThan(lo, sh.hi))) continue;
            for (int i = s.first; i < s.first + s.count; ++i) {
                const auto k = static_cast<std::size_t>(i);
                const Vector3 p{_x[k], _y[k], _z[k]};
                Vector3 n, q;
                if (ShapeDistance(sh, p, n, q) < reach) _candidates.push_back({i, si, false, 0.0f, q, n});
            }
        }
    }
}

// Pushes particles out of the shapes they overlap, then removes tangential motion of the substep up
// to the friction cone (static below mu * depth, kinetic reduction above it). Candidates are handled in
// their order; four in a row on the same box, outside it, go side by side (see CollideBoxLanes).
void RopeSolver::Collide() {
    const float mu = _settings.friction;
    const std::size_t n = _candidates.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    while (i + 4 <= n) {
        if (CollideBoxLanes(i, mu)) {
            i += 4;
            continue;
        }
        CollideOne(_candidates[i], mu);
        ++i;
    }
#endif
    for (; i < n; ++i) CollideOne(_candidates[i], mu);
}

void RopeSolver::CollideOne(Candidate& c, float mu) {
    const auto k = static_cast<std::size_t>(c.particle);
    if (_w[k] == 0.0f) return;
    const Shape& sh = _shapes[static_cast<std::size_t>(c.shape)];
    Vector3 p{_px[k], _py[k], _pz[k]};
    Vector3 n, q;
    const float d = ShapeDistance(sh, p, n, q);
    const float depth = _r[k] - d;
    if (!(depth > 0.0f)) return;
    if (!c.touched || d < c.deepest) {
        c.deepest = d;
        c.point = q;
        c.normal = n;
    }
    c.touched = true;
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
namespace {
// a ? x : y, lane by lane, for a mask from a comparison.
inline __m128 Select(__m128 a, __m128 x, __m128 y) { return _mm_or_ps(_mm_and_ps(a, x), _mm_andnot_ps(a, y)); }
}  // namespace

// Four candidates side by side, lane for lane the operations of CollideOne and ShapeDistance's outside
// branch of a box in the same order (glm's max(x, y) is "x < y ? y : x", as _mm_max_ps(y, x); its min
// likewise), so the results are bit-identical. Consecutive candidates of one shape belong to distinct
// particles (FindCandidates makes them rope by rope, shape by shape, particle by particle), so handling
// them at once is handling them in order. False, with nothing changed, when the four are not all on one
// box or one of them lies inside it (or on it): the caller then takes the first alone.
bool RopeSolver::CollideBoxLanes(std::size_t first, float mu) {
    Candidate* c = &_candidates[first];
    const int shape = c[0].shape;
    if (c[1].shape != shape || c[2].shape != shape || c[3].shape != shape) return false;
    const Shape& sh = _shapes[static_cast<std::size_t>(shape)];
    if (sh.kind != ColliderShape::Kind::Box) return false;
    const std::size_t k[4] = {static_cast<std::size_t>(c[0].particle), static_cast<std::size_t>(c[1].particle),
                              static_cast<std::size_t>(c[2].particle), static_cast<std::size_t>(c[3].particle)};
    if (k[0] == k[1] || k[0] == k[2] || k[0] == k[3] || k[1] == k[2] || k[1] == k[3] || k[2] == k[3]) return false;
    auto gather = [&k](const std::vector<float>& v) { return _mm_setr_ps(v[k[0]], v[k[1]], v[k[2]], v[k[3]]); };
    auto all = [](float v) { return _mm_set1_ps(v); };

    const __m128 px = gather(_px), py = gather(_py), pz = gather(_pz);
    // ShapeDistance, box: local coordinates, clamped into the box.
    const __m128 rx = _mm_sub_ps(px, all(sh.center.x)), ry = _mm_sub_ps(py, all(sh.center.y)),
                 rz = _mm_sub_ps(pz, all(sh.center.z));
    auto dot = [&](const Vector3& a) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(rx, all(a.x)), _mm_mul_ps(ry, all(a.y))), _mm_mul_ps(rz, all(a.z)));
    };
    const __m128 lx = dot(sh.ax), ly = dot(sh.ay), lz = dot(sh.az);
    auto clamp = [&](__m128 v, float half) { return _mm_min_ps(all(half), _mm_max_ps(all(-half), v)); };
    const __m128 cx = clamp(lx, sh.half.x), cy = clamp(ly, sh.half.y), cz = clamp(lz, sh.half.z);
    const __m128 dx = _mm_sub_ps(lx, cx), dy = _mm_sub_ps(ly, cy), dz = _mm_sub_ps(lz, cz);
    const __m128 out = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    if (_mm_movemask_ps(_mm_cmpgt_ps(out, _mm_setzero_ps())) != 0xF) return false;
    const __m128 len = _mm_sqrt_ps(out);
    const __m128 nlx = _mm_div_ps(dx, len), nly = _mm_div_ps(dy, len), nlz = _mm_div_ps(dz, len);
    // normal = ax * nl.x + ay * nl.y + az * nl.z; point = center + ax * c.x + ay * c.y + az * c.z
    auto combine = [&](float a, float b, float cc, __m128 u, __m128 v, __m128 w) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(all(a), u), _mm_mul_ps(all(b), v)), _mm_mul_ps(all(cc), w));
    };
    const __m128 nx = combine(sh.ax.x, sh.ay.x, sh.az.x, nlx, nly, nlz);
    const __m128 ny = combine(sh.ax.y, sh.ay.y, sh.az.y, nlx, nly, nlz);
    const __m128 nz = combine(sh.ax.z, sh.ay.z, sh.az.z, nlx, nly, nlz);
    auto place = [&](float center, float a, float b, float cc) {
        return _mm_add_ps(_mm_add_ps(_mm_add_ps(all(center), _mm_mul_ps(all(a), cx)), _mm_mul_ps(all(b), cy)),
                          _mm_mul_ps(all(cc), cz));
    };
    const __m128 qx = place(sh.center.x, sh.ax.x, sh.ay.x, sh.az.x);
    const __m128 qy = place(sh.center.y, sh.ax.y, sh.ay.y, sh.az.y);
    const __m128 qz = place(sh.center.z, sh.ax.z, sh.ay.z, sh.az.z);
    const __m128 d = len;

    // CollideOne from the distance on.
    const __m128 depth = _mm_sub_ps(gather(_r), d);
    const __m128 live = _mm_and_ps(_mm_cmpneq_ps(gather(_w), _mm_setzero_ps()), _mm_cmpgt_ps(depth, _mm_setzero_ps()));
    const int liveBits = _mm_movemask_ps(live);
    if (liveBits == 0) return true;
    __m128 ox = _mm_add_ps(px, _mm_mul_ps(nx, depth)), oy = _mm_add_ps(py, _mm_mul_ps(ny, depth)),
           oz = _mm_add_ps(pz, _mm_mul_ps(nz, depth));
    const __m128 mx = _mm_sub_ps(ox, gather(_x)), my = _mm_sub_ps(oy, gather(_y)), mz = _mm_sub_ps(oz, gather(_z));
    const __m128 along = _mm_add_ps(_mm_add_ps(_mm_mul_ps(mx, nx), _mm_mul_ps(my, ny)), _mm_mul_ps(mz, nz));
    const __m128 tx = _mm_sub_ps(mx, _mm_mul_ps(nx, along)), ty = _mm_sub_ps(my, _mm_mul_ps(ny, along)),
                 tz = _mm_sub_ps(mz, _mm_mul_ps(nz, along));
    const __m128 slide = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(tx, tx), _mm_mul_ps(ty, ty)), _mm_mul_ps(tz, tz)));
    const __m128 hold = _mm_mul_ps(all(mu), depth);
    const __m128 holds = _mm_cmple_ps(slide, hold);
    // Holding: p - tangent; sliding: p - tangent * (hold / slide).
    const __m128 scale = _mm_div_ps(hold, slide);
    ox = Select(holds, _mm_sub_ps(ox, tx), _mm_sub_ps(ox, _mm_mul_ps(tx, scale)));
    oy = Select(holds, _mm_sub_ps(oy, ty), _mm_sub_ps(oy, _mm_mul_ps(ty, scale)));
    oz = Select(holds, _mm_sub_ps(oz, tz), _mm_sub_ps(oz, _mm_mul_ps(tz, scale)));

    alignas(16) float v[10][4];
    const __m128 lanes[10] = {ox, oy, oz, d, qx, qy, qz, nx, ny, nz};
    for (int r = 0; r < 10; ++r) _mm_store_ps(v[r], lanes[r]);
    for (int j = 0; j < 4; ++j) {
        if (!(liveBits & (1 << j))) continue;
        Candidate& cj = c[j];
        const float dj = v[3][j];
        if (!cj.touched || dj < cj.deepest) {
            cj.deepest = dj;
            cj.point = {v[4][j], v[5][j], v[6][j]};
            cj.normal = {v[7][j], v[8][j], v[9][j]};
        }
        cj.touched = true;
        _px[k[j]] = v[0][j];
        _py[k[j]] = v[1][j];
        _pz[k[j]] = v[2][j];
    }
    return true;
}
#endif

// A particle whose prediction is not finite goes back to where it was, so the fault never reaches the
// velocities or the neighbours of the next substep.
void RopeSolver::GuardFinite() {
    const std::size_t n = _x.size();
    int bad = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = (_px[i] - _px[i]) + (_py[i] - _py[i]) + (_pz[i] - _pz[i]);
        bad |= static_cast<int>(t != t);
    }
    if (!bad) return;
    for (std::size_t i = 0; i < n; ++i) {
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
void Predict(const float* __restrict x, const float* __restrict y, const float* __restrict z, float* __restrict px,
             float* __restrict py, float* __restrict pz, float* __restrict vx, float* __restrict vy,
             float* __restrict vz, const float* __restrict damp, std::size_t n, Vector3 g, float h) {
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
void Advance(float* __restrict x, float* __restrict y, float* __restrict z, const float* __restrict px,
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

}  // namespace

void RopeSolver::Substep(float h, float f1) {
    const int n = ParticleCount();
    const auto un = static_cast<std::size_t>(n);
    float* px = _px.data();
    float* py = _py.data();
    float* pz = _pz.data();
    Predict(_x.data(), _y.data(), _z.data(), px, py, pz, _vx.data(), _vy.data(), _vz.data(), _damp.data(), un,
            _settings.gravity * h, h);
    for (const Pin& pin : _pins) {
        const Vector3 p = pin.from + (pin.to - pin.from) * f1;
        const auto k = static_cast<std::size_t>(pin.particle);
        px[k] = p.x;
        py[k] = p.y;
        pz[k] = p.z;
    }
    std::fill(_lambda.begin(), _lambda.end(), 0.0f);
    if (_anyBending) std::fill(_bLambda.begin(), _bLambda.end(), 0.0f);
    for (int it = 0; it < _settings.iterations; ++it) {
        for (int parity : {0, 1})
            ProjectLengths(px, py, pz, _w.data(), _rest.data(), _alpha.data(), _invDen.data(), _mask.data(),
                           _lambda.data(), n, parity);
        if (_anyBending)
            for (int first : {0, 2})
                ProjectBends(px, py, pz, _w.data(), _bRest.data(), _bAlpha.data(), _bInvDen.data(), _bMask.data(),
                             _bLambda.data(), n, first);
    }
    if (!_candidates.empty()) Collide();
    GuardFinite();
    Advance(_x.data(), _y.data(), _z.data(), px, py, pz, _vx.data(), _vy.data(), _vz.data(), un, 1.0f / h);
}

void RopeSolver::CheckTears(float dt, std::vector<std::pair<SimulatedRope*, int>>& torn) {
    for (const Slot& s : _slots) {
        SimulatedRope* rope = s.rope;
        if (!rope) continue;
        // Of the segments that have stayed beyond their limit for the rope's tear delay, the most stretched
        // tears; one tear per rope and step. Time beyond the limit counts only while tearing is on.
        float worst = 0.0f;
        int segment = -1;
        for (int i = 0; i + 1 < s.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (rope->_torn[k]) continue;
            const auto a = static_cast<std::size_t>(s.first + i);
            const float dx = _x[a + 1] - _x[a], dy = _y[a + 1] - _y[a], dz = _z[a + 1] - _z[a];
            const float stretch = std::sqrt(dx * dx + dy * dy + dz * dz) / rope->_spacing;
            const bool over = rope->_tearingEnabled && stretch > rope->_tearResistance && stretch > rope->_tearFloor[k];
            rope->_overLimit[k] = over ? rope->_overLimit[k] + dt : 0.0f;
            if (over && rope->_overLimit[k] + 1e-6f >= rope->_tearDelay && stretch > worst) {
                worst = stretch;
                segment = i;
            }
        }
        if (segment < 0) continue;
        torn.emplace_back(rope, segment);
        for (int i = 0; i + 1 < s.count; ++i) {
            const auto a = static_cast<std::size_t>(s.first + i);
            const float dx = _x[a + 1] - _x[a], dy = _y[a + 1] - _y[a], dz = _z[a + 1] - _z[a];
            rope->_tearFloor[static_cast<std::size_t>(i)] = std::sqrt(dx * dx + dy * dy + dz * dz) / rope->_spacing;
            rope->_overLimit[static_cast<std::size_t>(i)] = 0.0f;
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
    Prepare(h);
    GatherShapes();
    FindCandidates(dt);
    for (int s = 0; s < substeps; ++s)
        Substep(h, static_cast<float>(s + 1) / static_cast<float>(substeps));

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
    // The solver's own work ends here; its handlers count in the physics phase only.
    profile.reset();
    // Handlers may create or destroy ropes; removed ones stay packed away until the next step.
    for (auto& [rope, info] : tears)
        if (SimulatedRope* r = rope.Get()) r->RaiseTorn(info);
    ContactReport.Invoke(*this, _contacts);
}

void RopeSolver::Report() {
    _contacts.clear();
    for (const Candidate& c : _candidates)
        if (c.touched)
            _contacts.push_back({c.particle, _shapes[static_cast<std::size_t>(c.shape)].collider, c.point, c.normal,
                                 c.deepest});
    // One candidate per particle and shape, so no two contacts tie and a list already in order (ropes
    // touching one collider each) needs no sort.
    const auto before = [](const RopeContact& a, const RopeContact& b) {
        return a.simplex != b.simplex ? a.simplex < b.simplex : a.collider < b.collider;
    };
    if (!std::is_sorted(_contacts.begin(), _contacts.end(), before))
        std::sort(_contacts.begin(), _contacts.end(), before);
}

}  // namespace tf::engine
