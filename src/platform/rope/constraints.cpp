#include "platform/rope/solver.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/rope/attachment.h"
#include "platform/rope/shapes.h"
#include "platform/rope/simulated_rope.h"

namespace tf::engine {

namespace {
// Bending constraints a with a % 4 in {0, 1}, of n: the first of the two packed rows.
constexpr std::size_t BendsOfFirstRow(std::size_t n) { return (n / 4) * 2 + std::min<std::size_t>(n % 4, 2); }
// And those with a % 4 in {2, 3}: the second row.
constexpr std::size_t BendsOfSecondRow(std::size_t n) { return (n / 4) * 2 + std::max<std::size_t>(n % 4, 2) - 2; }
}  // namespace

using rope::Finite;

// Per-step constants of every rope: masses, pins, damping and the constraints' rest lengths and
// inverse denominators, the latter written straight in the order the passes take them (see
// ProjectConstraints). Cheap next to the substeps, and it picks up every change made since
// the last step.
void RopeSolver::Prepare(float h) {
    _pins.clear();
    _anyBending = false;
    _finiteAlphas = true;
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
        bool pinned[2] = {false, false};
        const std::size_t pinsFirst = _pins.size();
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
        }
        const float rest = rope->_spacing * rope->_stretchingScale;
        const float alpha = std::max(0.0f, rope->_stretchCompliance) / h2;
        const float bAlpha = std::max(0.0f, rope->_bendCompliance) / h2;
        _finiteAlphas = _finiteAlphas && std::isfinite(alpha) && std::isfinite(bAlpha);
        // The rest of the constants follow from these alone: while they stand, they are as written last.
        const Prepared key{true,
                           n,
                           s.first,
                           s.count,
                           w,
                           alpha,
                           bAlpha,
                           omega,
                           rope->_bending,
                           rope->_tearCount,
                           pinned[0],
                           pinned[1],
                           std::bit_cast<std::uint32_t>(damp),
                           std::bit_cast<std::uint32_t>(rope->_particleRadius)};
        const std::uint32_t restBits = std::bit_cast<std::uint32_t>(rest);
        if (key.Same(s.prepared)) {
            // The particles' masses (with the pinned ends' zero), damping and radii are as written last;
            // so are the rest lengths unless the stretching scale has moved.
            _anyBending = _anyBending || s.prepared.anyBend;
            if (s.prepared.rest == restBits) continue;
            s.prepared.rest = restBits;
            // A rope's entries in each of the four rows lie side by side.
            const auto lo = static_cast<std::size_t>(s.first), hi = lo + static_cast<std::size_t>(s.count);
            const auto fill = [](std::vector<float>& row, std::size_t from, std::size_t to, float v) {
                std::fill(row.data() + from, row.data() + to, v);
            };
            fill(_lenRest, (lo + 1) / 2, (hi + 1) / 2, rest);
            fill(_lenRest, even + lo / 2, even + hi / 2, rest);
            fill(_bendRest, BendsOfFirstRow(lo), BendsOfFirstRow(hi), 2.0f * rest);
            fill(_bendRest, bends + BendsOfSecondRow(lo), bends + BendsOfSecondRow(hi), 2.0f * rest);
            continue;
        }
        s.prepared = key;
        s.prepared.rest = restBits;
        for (int i = s.first; i < s.first + s.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            _w[k] = w;
            _damp[k] = damp;
            _r[k] = rope->_particleRadius;
        }
        for (std::size_t p = pinsFirst; p < _pins.size(); ++p) _w[static_cast<std::size_t>(_pins[p].particle)] = 0.0f;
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


// Each pass touches a particle at most once, so its constraints are independent and go side by side in
// the lanes; lengths first, then bends, as often as the settings' iterations say.
void RopeSolver::ProjectConstraints() {
    const auto un = _x.size();
    float* px = _px.data();
    float* py = _py.data();
    float* pz = _pz.data();
    const std::size_t bends = BendsOfFirstRow(un);
    // With one pass per substep each multiplier is read once, as zero: the passes can do without them.
    const bool multipliers = _settings.iterations > 1 || !_finiteAlphas;
    // Only the passes' rows start from zero: the rest is never read.
    for (const Range& r : _passRanges) {
        if (!multipliers) break;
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
                const RopeConstraintRow row{_lenRest.data() + at, _lenAlpha.data() + at, _lenInvDen.data() + at,
                                            _lenMask.data() + at, multipliers ? _lambda.data() + at : nullptr};
                _kernels->projectLengths(px, py, pz, _w.data(), row, r.first, r.end, parity);
            }
        }
        if (_anyBending)
            for (const Range& r : _passRanges)
                for (int first : {0, 2}) {
                    const std::size_t at = (first ? bends : 0) + static_cast<std::size_t>(r.first) / 2;
                    const RopeConstraintRow row{_bendRest.data() + at, _bendAlpha.data() + at,
                                                _bendInvDen.data() + at, _bendMask.data() + at,
                                                multipliers ? _bLambda.data() + at : nullptr};
                    _kernels->projectBends(px, py, pz, _w.data(), row, r.first, r.end, first);
                }
    }
}

}  // namespace tf::engine
