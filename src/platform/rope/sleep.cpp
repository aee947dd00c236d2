#include "platform/rope/solver.h"

#include <algorithm>
#include <cmath>

#include "platform/rope/attachment.h"
#include "platform/rope/contact_lanes.h"
#include "platform/rope/shapes.h"
#include "platform/rope/simulated_rope.h"

namespace tf::engine {

using rope::RoundNearer;
using rope::ShapeDistance;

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
    auto near = [&](std::size_t index) {
        const Shape& sh = _shapes[index];
        if (glm::any(glm::lessThan(rest.hi, sh.lo)) || glm::any(glm::greaterThan(rest.lo, sh.hi))) return false;
        // A collider that has come near: it wakes the rope once it is within a particle's reach, by the
        // candidate search's tests.
        int i = s.first;
        const int end = s.first + s.count;
#if defined(__SSE2__)
        if (_kernels->width >= 4) {
            const __m128 rv = _mm_set1_ps(reach);
            const float* constants = &_shapeLanes[index * kLaneFloats];
            for (; i + 4 <= end; i += 4) {
                const auto k = static_cast<std::size_t>(i);
                const __m128 x = _mm_loadu_ps(&_x[k]), y = _mm_loadu_ps(&_y[k]), z = _mm_loadu_ps(&_z[k]);
                if (sh.kind == ColliderShape::Kind::Box ? BoxNearer(constants, x, y, z, rv)
                                                        : RoundNearer(sh, x, y, z, rv))
                    return true;
            }
        }
#endif
        for (; i < end; ++i) {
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
        still = still && _kernels->allWithin(&_x[k], &_y[k], &_z[k], sx, sx + count, sx + 2 * count, count, limit);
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
