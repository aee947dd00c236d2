#include "platform/rope/solver.h"

#include <algorithm>

#include "platform/rope/contact_lanes.h"
#include "platform/rope/shapes.h"
#include "platform/rope/simulated_rope.h"

namespace tf::engine {

namespace {
// Particles of a rope whose bounds FindCandidates tests against a shape's before their distances.
constexpr int kRun = 8;

}  // namespace

using rope::CullSlack;
using rope::RoundNearer;
using rope::ShapeDistance;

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
        // With one lane the search is the reference that the four lanes match.
        const bool lanes = _kernels->width >= 4;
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
            if (lanes && j + kRun <= runEnd) {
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
        if (lanes) reach = std::max(reach, highest(far));
#endif
        reach += s.rope->_particleRadius + margin;
        lo -= Vector3{reach};
        hi += Vector3{reach};
        int i = s.first;
        // The shapes whose bounds meet the rope's, in their order: four tests at a time where there are lanes.
        _nearShapes.clear();
#if defined(__SSE2__)
        if (lanes) {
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
#endif
        if (!lanes)
            for (int si = 0; si < static_cast<int>(_shapes.size()); ++si) {
                const Shape& sh = _shapes[static_cast<std::size_t>(si)];
                if (!glm::any(glm::lessThan(hi, sh.lo)) && !glm::any(glm::greaterThan(lo, sh.hi)))
                    _nearShapes.push_back(si);
            }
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
                if (lanes && sh.kind == ColliderShape::Kind::Box) {
                    const float* constants = &_shapeLanes[static_cast<std::size_t>(si) * kLaneFloats];
                    four([&](__m128 x, __m128 y, __m128 z) { return BoxNearer(constants, x, y, z, rv); });
                } else if (lanes) {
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


}  // namespace tf::engine
