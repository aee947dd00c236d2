#include "platform/rope/solver.h"

#include <algorithm>
#include <cmath>

#include "platform/rope/shapes.h"

namespace tf::engine {

using rope::ShapeDistance;

// Pushes particles out of the shapes they overlap, then removes tangential motion of the substep up
// to the friction cone (static below mu * depth, kinetic reduction above it). Candidates are handled in
// the order of their blocks (see FindBlocks); where there are lanes, two blocks on distinct particles go
// together.
void RopeSolver::Collide() {
    const float mu = _settings.friction;
    const std::size_t nb = _blocks.size();
    const RopeContactArrays arrays = ContactArrays();
    for (std::size_t bi = 0; bi < nb; ++bi) {
        const std::uint32_t b = _blocks[bi];
        if (!(b & (kFourOnBox | kOnCapsule))) {
            CollideOne(b, mu);
            continue;
        }
        std::size_t first[2] = {b & kIndexBits, 0};
        int count[2] = {BlockCount(b), 0};
        int groups = 1;
        int skipped = 1;
        if (_kernels->collideBoxes) {
            // Boxes' blocks of either kind go together, capsules' with capsules'.
            const std::uint32_t kind = b & kFourOnBox ? kFourOnBox : kOnCapsule;
            const std::uint32_t next = bi + 1 < nb ? _blocks[bi + 1] : 0u;
            if ((next & (kFourOnBox | kOnCapsule)) && (next & kFourOnBox ? kFourOnBox : kOnCapsule) == kind) {
                first[1] = _blocks[bi + 1] & kIndexBits;
                count[1] = BlockCount(_blocks[bi + 1]);
                // Both blocks' particles lie in ascending runs: apart when one run ends before the other
                // starts.
                const int a0 = _candidates[first[0]].particle, a1 = _candidates[first[0] + count[0] - 1].particle;
                const int b0 = _candidates[first[1]].particle, b1 = _candidates[first[1] + count[1] - 1].particle;
                if (a1 < b0 || b1 < a0) groups = 2;
            }
            bi += static_cast<std::size_t>(groups - 1);
            if (kind == kOnCapsule) {
                _kernels->collideCapsules(arrays, first, count, groups, mu);
                continue;
            }
            skipped = _kernels->collideBoxes(arrays, first, count, groups, mu);
        }
        for (int g = 0; g < groups; ++g)
            if (skipped & (1 << g))
                for (std::size_t j = first[g]; j < first[g] + static_cast<std::size_t>(count[g]); ++j)
                    CollideOne(j, mu);
    }
}

RopeContactArrays RopeSolver::ContactArrays() {
    return {_px.data(),         _py.data(),         _pz.data(),      _x.data(),     _y.data(),     _z.data(),
            _w.data(),          _r.data(),          _candidates.data(), _shapeLanes.data(), _hitTouched.data(),
            _hitDeepest.data(), _hitPx.data(),      _hitPy.data(),   _hitPz.data(), _hitNx.data(), _hitNy.data(),
            _hitNz.data()};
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

}  // namespace tf::engine
