#include "platform/rope/solver.h"

#include "platform/rope/simulated_rope.h"

namespace tf::engine {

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
        _kernels->stretches(&_x[first], &_y[first], &_z[first], count, rope->_spacing, _stretch.data());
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

}  // namespace tf::engine
