#pragma once
// The rope solver's inner loops at one lane width each (lanes1.cpp, lanes4.cpp, lanes8.cpp, each built
// with its own flags), behind one table of plain functions over raw arrays. Every width gives the same
// bits: each lane does the scalar operations in the scalar order, correctly rounded, with no contraction.
// Nothing here may pull in an inline function of another library: the eight-lane file is built for
// 256-bit lanes, and its copy of a shared inline function could be the one the linker keeps.
#include <cstddef>
#include <cstdint>

namespace tf::engine {

enum class RopeLanes : int;

// One particle and one shape that it may reach during a step.
struct RopeCandidate {
    int particle;
    int shape;
};

// A shape's lanes: for a box its centre, axes x, y, z, half extents and their negations; for a capsule
// its centre, axis, half height, its negation and radius. One float each, four times.
constexpr int kLaneConsts = 18;
constexpr std::size_t kLaneFloats = kLaneConsts * 4;
enum LaneConst {
    kCenter = 0,
    kAx = 3,
    kAy = 6,
    kAz = 9,
    kHalf = 12,
    kNegHalf = 15,
    kAxis = 3,
    kHalfHeight = 6,
    kNegHalfHeight = 7,
    kRadius = 8,
};

// One pass's constants and multipliers, packed in the order the pass takes them; for length
// constraints entry j is constraint 2j + parity. Four of them load at once.
struct RopeConstraintRow {
    const float* rest;
    const float* alpha;
    const float* invDen;
    const float* mask;  // bit patterns of all ones or zero
    // Null when every multiplier is zero as the pass reads it and none is read after (one pass per
    // substep, every alpha finite): the pass then neither reads nor writes them, with the same bits.
    float* lambda;
};

// What the contact lanes read and write: the particles, the candidates with their shapes' lanes, and
// each candidate's record of its deepest touch (see RopeSolver).
struct RopeContactArrays {
    float *px, *py, *pz;
    const float *x, *y, *z, *w, *r;
    const RopeCandidate* candidates;
    const float* shapeLanes;
    std::uint32_t* hitTouched;
    float *hitDeepest, *hitPx, *hitPy, *hitPz, *hitNx, *hitNy, *hitNz;
};

struct RopeKernels {
    int width;  // lanes: 1, 4 or 8
    // Length constraints joining a and a+1 over every a in [lo, n) with a % 2 == parity; lo a multiple of
    // 8, the row starting at its first constraint.
    void (*projectLengths)(float* x, float* y, float* z, const float* w, const RopeConstraintRow& row, int lo, int n,
                           int parity);
    // Bending constraints joining a and a+2 over every a in [lo, n) with a % 4 in {first, first + 1}.
    void (*projectBends)(float* x, float* y, float* z, const float* w, const RopeConstraintRow& row, int lo, int n,
                         int first);
    // One or two blocks of candidates on boxes (groups), each from first[g], count[g] long, on distinct
    // particles. Returns the groups, as bits, left for the one-by-one path. Null at one lane.
    int (*collideBoxes)(const RopeContactArrays& a, const std::size_t* first, const int* count, int groups, float mu);
    // The same on capsules, which are always done.
    void (*collideCapsules)(const RopeContactArrays& a, const std::size_t* first, const int* count, int groups,
                            float mu);
    // Velocities take damping and gravity (g: per substep), positions are predicted from them.
    void (*predict)(const float* x, const float* y, const float* z, float* px, float* py, float* pz, float* vx,
                    float* vy, float* vz, const float* damp, std::size_t n, float gx, float gy, float gz, float h);
    // Velocities from the substep's displacement; the predictions become the positions.
    void (*advance)(float* x, float* y, float* z, const float* px, const float* py, const float* pz, float* vx,
                    float* vy, float* vz, std::size_t n, float invH);
    // advance, then the next substep's predict, in one walk.
    void (*advancePredict)(float* x, float* y, float* z, float* px, float* py, float* pz, float* vx, float* vy,
                           float* vz, const float* damp, std::size_t n, float invH, float gx, float gy, float gz,
                           float h);
    // Whether any of n points has a coordinate that is not finite.
    bool (*anyNotFinite)(const float* x, const float* y, const float* z, std::size_t n);
    // Each of the n - 1 segments' length over `spacing`.
    void (*stretches)(const float* x, const float* y, const float* z, std::size_t n, float spacing, float* out);
    // Whether each of n points lies within sqrt(limit) of its counterpart in (sx, sy, sz); false for a NaN.
    bool (*allWithin)(const float* x, const float* y, const float* z, const float* sx, const float* sy,
                      const float* sz, std::size_t n, float limit);
};

// Each width's table as built; null where the build has no such lanes (the eight-lane one whatever the
// processor: ChooseRopeKernels asks it).
const RopeKernels* OneLaneKernels();
const RopeKernels* FourLaneKernels();
const RopeKernels* EightLaneKernels();
// Whether this build and processor have a width's lanes.
bool HasRopeLanes(int width);
// The table for a lanes setting: auto takes the widest there is, a width there is not the next narrower.
const RopeKernels& ChooseRopeKernels(RopeLanes lanes);

}  // namespace tf::engine
