// Bezier easing is evaluated on demand: the curve's x(t) is inverted as bisection would
// (control x values are kept in [0, 1] so that x(t) rises), then y(t) is returned.
// Main thread.
#include "skeleton/CurveTimeline.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace skeleton {

namespace {

// Four floats (or ints) as one value, through the compilers' vector extensions.
typedef float Floats4 __attribute__((vector_size(16)));
typedef int Ints4 __attribute__((vector_size(16)));

// The easing cubic at t, from 0 to 1 through the control values p1 and p2, for one
// value or four.
template <typename T>
T bezier(T t, float p1, float p2) {
    T u = 1.0f - t;
    return 3.0f * u * u * t * p1 + 3.0f * u * t * t * p2 + t * t * t;
}

}  // namespace

CurveTimeline::CurveTimeline(TimelineType type, int frameCount, std::pmr::memory_resource* keys, Direct direct)
    : Timeline(type, direct), curveFrames_(static_cast<size_t>(frameCount > 0 ? frameCount : 0)), curveStore_(keys) {}

CurveTimeline::~CurveTimeline() {
    if (curves_) curveStore_->deallocate(curves_, curveFrames_ * sizeof(Curve), alignof(Curve));
}

void CurveTimeline::makeCurves() {
    static_assert(std::is_trivial_v<Curve> && static_cast<int>(CurveType::Linear) == 0);
    const size_t bytes = curveFrames_ * sizeof(Curve);
    curves_ = static_cast<Curve*>(curveStore_->allocate(bytes, alignof(Curve)));
    std::memset(curves_, 0, bytes);
}

void CurveTimeline::setLinear(int frameIndex) {
    if (frameIndex >= 0 && static_cast<size_t>(frameIndex) < curvesHeld())
        curves_[static_cast<size_t>(frameIndex)].type = CurveType::Linear;
}

CurveType CurveTimeline::curveType(int frameIndex) const {
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= curvesHeld()) return CurveType::Linear;
    return curves_[static_cast<size_t>(frameIndex)].type;
}

float CurveTimeline::bezierPercent(const Curve& c, float percent) {
    return bezier(solveTime(c.cx1, c.cx2, percent), c.cy1, c.cy2);
}

float CurveTimeline::solveTime(float cx1, float cx2, float percent) {
    // The time at which x(t) is percent, as 24 halvings of [0, 1] find it: they keep the
    // leaf [L, L + 1] (in 2^-24) whose path they take, and answer its middle. At
    // level j the midpoint of L's top j bits, below percent sending them up (L's bit 23 - j
    // set). One at a time each halving waits on the cubic at the one before. Here the leaf
    // is guessed from the cubic solved in double, and x is worked out at all 24 midpoints
    // of the guess's path together, four to a vector; the first level whose test goes the
    // other way is the first the guess got wrong, every level above it is the halvings'
    // own, and the guess moves to the nearest leaf on the right side of that level for
    // another look. The midpoints are exact (multiples of 2^-24 in [0, 1]), so the tests,
    // the leaf and the answer are the ones the halvings one at a time would give.
    constexpr int kLevels = 24;
    constexpr int kLeaves = 1 << kLevels;
    constexpr float kLeafWidth = 1.0f / kLeaves;
    int leaf = guessLeaf(cx1, cx2, percent, kLeaves);
    // Per lane j: the bits of levels above j, and the midpoint's own bit.
    static const Ints4 kAbove[6] = {
        {-(1 << 24), -(1 << 23), -(1 << 22), -(1 << 21)}, {-(1 << 20), -(1 << 19), -(1 << 18), -(1 << 17)},
        {-(1 << 16), -(1 << 15), -(1 << 14), -(1 << 13)}, {-(1 << 12), -(1 << 11), -(1 << 10), -(1 << 9)},
        {-(1 << 8), -(1 << 7), -(1 << 6), -(1 << 5)},     {-(1 << 4), -(1 << 3), -(1 << 2), -(1 << 1)}};
    static const Ints4 kOwn[6] = {{1 << 23, 1 << 22, 1 << 21, 1 << 20}, {1 << 19, 1 << 18, 1 << 17, 1 << 16},
                                  {1 << 15, 1 << 14, 1 << 13, 1 << 12}, {1 << 11, 1 << 10, 1 << 9, 1 << 8},
                                  {1 << 7, 1 << 6, 1 << 5, 1 << 4},     {1 << 3, 1 << 2, 1 << 1, 1 << 0}};
    const Floats4 target = {percent, percent, percent, percent};
    unsigned open = kLeaves - 1;  // the bits of the levels not yet known to be the halvings'
    // Each look settles one level at least; after a few, the rest go one at a time.
    for (int look = 0; look < 4; ++look) {
        const Ints4 guess = {leaf, leaf, leaf, leaf};
        Ints4 below = {0, 0, 0, 0};
        for (int v = 0; v < 6; ++v) {
            const Floats4 t = __builtin_convertvector((guess & kAbove[v]) | kOwn[v], Floats4) * kLeafWidth;
            below |= (bezier(t, cx1, cx2) < target) & kOwn[v];
        }
        const unsigned taken = static_cast<unsigned>(below[0] | below[1] | below[2] | below[3]);
        const unsigned wrong = (taken ^ static_cast<unsigned>(leaf)) & open;
        if (!wrong) return (static_cast<float>(leaf) * kLeafWidth + static_cast<float>(leaf + 1) * kLeafWidth) / 2;
        const int bit = 31 - __builtin_clz(wrong);
        const unsigned lower = (1u << bit) - 1;
        // Sent up, the nearest leaf is the level's lowest; sent down, its highest.
        leaf = static_cast<int>((static_cast<unsigned>(leaf) & ~(lower | (1u << bit))) | (taken & (1u << bit)) |
                                ((taken >> bit) & 1u ? 0u : lower));
        open = lower;
    }
    // Levels still open: the halvings one at a time, from the last one known.
    const int known = kLevels - (open ? 32 - __builtin_clz(open) : 0);
    float low = static_cast<float>(leaf & ~static_cast<int>(open)) * kLeafWidth;
    float high = low + static_cast<float>(1 << (kLevels - known)) * kLeafWidth;
    for (int level = known; level < kLevels; ++level) {
        const float mid = (low + high) / 2;
        if (bezier(mid, cx1, cx2) < percent) low = mid;
        else high = mid;
    }
    return (low + high) / 2;
}

int CurveTimeline::guessLeaf(float cx1, float cx2, float percent, int leaves) {
    // x(t) = ((a t + b) t + c) t, solved for percent by Newton's steps kept within a
    // bracket that halves where a step would leave it. Only a guess: its bits need not
    // be any float evaluation's.
    const double c = 3.0 * cx1, b = 3.0 * cx2 - 6.0 * cx1, a = 1.0 - 3.0 * cx2 + 3.0 * cx1;
    const double p = percent;
    double low = 0, high = 1, t = p;
    for (int step = 0; step < 8; ++step) {
        const double f = ((a * t + b) * t + c) * t - p;
        if (f < 0) low = t;
        else high = t;
        const double slope = (3.0 * a * t + 2.0 * b) * t + c;
        double next = t - f / slope;
        if (!(next > low && next < high)) next = (low + high) / 2;
        const double moved = next - t;
        t = next;
        if (moved < 1e-4 && moved > -1e-4) break;
    }
    const double scaled = t * leaves;
    return scaled >= 0 ? (scaled < leaves - 1 ? static_cast<int>(scaled) : leaves - 1) : 0;
}

}  // namespace skeleton
