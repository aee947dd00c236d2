// The solver's loops eight lanes wide, in 256-bit registers: this file alone is built for them (see
// CMakeLists.txt), and is only called once the processor has been found to have them.
#include "platform/rope/constraint_lanes.h"
#include "platform/rope/contact_lanes.h"
#include "platform/rope/kernels.h"
#include "platform/rope/step_loops.h"

namespace tf::engine {

#if defined(__AVX2__)
namespace {

// One block goes in four lanes; two share a register of eight.
int CollideBoxes(const RopeContactArrays& a, const std::size_t* first, const int* count, int groups, float mu) {
    return groups == 2 ? CollideBoxLanes<Eight, 1>(a, first, count, mu) : CollideBoxLanes<Four, 1>(a, first, count, mu);
}

void CollideCapsules(const RopeContactArrays& a, const std::size_t* first, const int* count, int groups, float mu) {
    if (groups == 2)
        CollideCapsuleLanes<Eight, 1>(a, first, count, mu);
    else
        CollideCapsuleLanes<Four, 1>(a, first, count, mu);
}

}  // namespace

const RopeKernels* EightLaneKernels() {
    static constexpr RopeKernels kernels{
        8,       ProjectLengthsAt<8>, ProjectBendsAt<8>, CollideBoxes, CollideCapsules, Predict,
        Advance, AdvancePredict,      AnyNotFinite,      Stretches,    AllWithin,
    };
    return &kernels;
}
#else
const RopeKernels* EightLaneKernels() { return nullptr; }
#endif

}  // namespace tf::engine
