// The solver's loops one particle at a time, built without the compiler's vector lanes: the reference
// that the wider files must match bit for bit.
#include "platform/rope/constraint_lanes.h"
#include "platform/rope/kernels.h"
#include "platform/rope/step_loops.h"

namespace tf::engine {

const RopeKernels* OneLaneKernels() {
    static constexpr RopeKernels kernels{
        1,       ProjectLengthsAt<1>, ProjectBendsAt<1>, nullptr,   nullptr,   Predict,
        Advance, AdvancePredict,      AnyNotFinite,      Stretches, AllWithin,
    };
    return &kernels;
}

}  // namespace tf::engine
