#include "platform/rope/kernels.h"

#include "platform/rope/solver.h"

namespace tf::engine {

namespace {
bool ProcessorHasEightLanes() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

// Asked before the table itself: the eight-lane file's code must not run on a processor without them.
const RopeKernels* Table(int width) {
    switch (width) {
        case 8: return ProcessorHasEightLanes() ? EightLaneKernels() : nullptr;
        case 4: return FourLaneKernels();
        default: return OneLaneKernels();
    }
}
}  // namespace

bool HasRopeLanes(int width) {
    return (width == 1 || width == 4 || width == 8) && Table(width) != nullptr;
}

const RopeKernels& ChooseRopeKernels(RopeLanes lanes) {
    const int asked = lanes == RopeLanes::Auto ? 8 : static_cast<int>(lanes);
    for (int width : {8, 4, 1})
        if (width <= asked)
            if (const RopeKernels* k = Table(width)) return *k;
    return *OneLaneKernels();
}

}  // namespace tf::engine
