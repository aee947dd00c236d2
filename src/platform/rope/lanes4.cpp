// The solver's loops four lanes wide, in 128-bit registers (on wasm its SIMD through the same
// intrinsics).
#include "platform/rope/constraint_lanes.h"
#include "platform/rope/contact_lanes.h"
#include "platform/rope/kernels.h"
#include "platform/rope/step_loops.h"

namespace tf::engine {

#if defined(__SSE2__)
namespace {

// Two blocks run as a pair of 128-bit registers, so both are in flight at once; that is why the
// caller pairs only blocks with no particle in common. Bit g of the result sends block g back to
// CollideOne.
int CollideBoxes(const RopeContactArrays& a, const std::size_t* first, const int* count, int groups, float mu) {
    return groups == 2 ? CollideBoxLanes<Four, 2>(a, first, count, mu) : CollideBoxLanes<Four, 1>(a, first, count, mu);
}

void CollideCapsules(const RopeContactArrays& a, const std::size_t* first, const int* count, int groups, float mu) {
    if (groups == 2)
        CollideCapsuleLanes<Four, 2>(a, first, count, mu);
    else
        CollideCapsuleLanes<Four, 1>(a, first, count, mu);
}

}  // namespace

const RopeKernels* FourLaneKernels() {
    // Filled by position, so the entries must keep RopeKernels' field order.
    static constexpr RopeKernels kernels{
        4,       ProjectLengthsAt<4>, ProjectBendsAt<4>, CollideBoxes, CollideCapsules, Predict,
        Advance, AdvancePredict,      AnyNotFinite,      Stretches,    AllWithin,
    };
    return &kernels;
}
#else
// With null here, ChooseRopeKernels(4) falls through to the one-lane table and HasRopeLanes(4) is
// false.
const RopeKernels* FourLaneKernels() { return nullptr; }
#endif

}  // namespace tf::engine
