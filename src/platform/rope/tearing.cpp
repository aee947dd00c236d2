#include "platform/rope/solver.h"

#include "platform/rope/simulated_rope.h"

namespace tf::engine {

void RopeSolver::CheckTears(float dt, std::vector<std::pair<SimulatedRope*, int>>& torn) {
    for (Slot& s : _slots) {
        SimulatedRope* rope = s.rope;
        // A sleeper never lies beyond its tear limit (FallAsleep), and nothing stretches it.
        if (!rope || s.asleep) continue;
        // Of the segments that have stayed beyond their limit for the rope's tear delay, the most stretched
        // tears; one tear per rope and step. Time beyond the limit counts only while tearing is on.
        float worst = 0.0f;
        int segment = -1;
        const auto first = static_cast<std::size_t>(s.first), count = static_cast<std::size_t>(s.count);
        _stretch.resize(count);
        _kernels->stretches(&_x[first], &_y[first], &_z[first], count, rope->_spacing, _stretch.data());
        // While no segment lies beyond the limit, the time beyond it is zero for each: when it already
        // was, this step changes nothing.
        int beyond = 0;
        if (rope->_tearingEnabled)
            for (std::size_t k = 0; k + 1 < count; ++k) beyond |= static_cast<int>(_stretch[k] > rope->_tearResistance);
        if (!beyond && !s.overLimit) continue;
        bool anyOver = false;
        for (int i = 0; i + 1 < s.count; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (rope->_torn[k]) continue;
            const float stretch = _stretch[k];
            const bool over = rope->_tearingEnabled && stretch > rope->_tearResistance && stretch > rope->_tearFloor[k];
            rope->_overLimit[k] = over ? rope->_overLimit[k] + dt : 0.0f;
            anyOver = anyOver || rope->_overLimit[k] > 0.0f;
            if (over && rope->_overLimit[k] + 1e-6f >= rope->_tearDelay && stretch > worst) {
                worst = stretch;
                segment = i;
            }
        }
        s.overLimit = anyOver;
        if (segment < 0) continue;
        s.overLimit = false;
        torn.emplace_back(rope, segment);
        for (std::size_t i = 0; i + 1 < count; ++i) {
            rope->_tearFloor[i] = _stretch[i];
            rope->_overLimit[i] = 0.0f;
        }
    }
}

}  // namespace tf::engine
