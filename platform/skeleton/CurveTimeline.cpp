// Bezier easing is evaluated on demand: the curve's x(t) is inverted by bisection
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

CurveTimeline::CurveTimeline(TimelineType type, int frameCount, std::pmr::memory_resource* keys)
    : Timeline(type), curveFrames_(static_cast<size_t>(frameCount > 0 ? frameCount : 0)), curveStore_(keys) {}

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

float CurveTimeline::getCurvePercent(int frameIndex, float percent) const {
    percent = std::clamp(percent, 0.0f, 1.0f);
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= curvesHeld()) return percent;
    const Curve& c = curves_[static_cast<size_t>(frameIndex)];
    switch (c.type) {
        case CurveType::Linear: return percent;
        case CurveType::Stepped: return 0.0f;
        case CurveType::Bezier: break;
    }
    // 24 halvings of [0, 1], four at a time. One at a time, each halving waits on the
    // cubic at its midpoint; here the cubics at all 15 points the next four halvings may
    // test are worked out together, four to a vector, and the halvings then only pick
    // among them. The points are exact (multiples of 2^-24 in [0, 1]), so they, the tests
    // and the answer are the ones the halvings one at a time would give.
    const Floats4 sixteenths[4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}};
    const Ints4 bits = {1, 2, 4, 8};
    const Floats4 target = {percent, percent, percent, percent};
    float low = 0, high = 1;
    for (int step = 0; step < 24; step += 4) {
        const float width = high - low;
        Ints4 below = {0, 0, 0, 0};
        for (int v = 0; v < 4; ++v) {
            const Floats4 t = low + width * (sixteenths[v] / 16.0f);
            below |= ((bezier(t, c.cx1, c.cx2) < target) & bits) << (4 * v);
        }
        // Bit k: x is below percent at the k-th point (the 0th is low itself, known).
        const unsigned mask = static_cast<unsigned>(below[0] | below[1] | below[2] | below[3]) & ~1u;
        int leaf;  // the sixteenth of [low, high] the four halvings keep
        if ((mask & (mask + 2)) == 0) {
            // x rises over the points, as it does but for rounding: the halvings end
            // after the last point below percent.
            leaf = mask ? 31 - __builtin_clz(mask) : 0;
        } else {
            leaf = 0;
            for (int half = 8; half > 0; half /= 2) leaf += static_cast<int>((mask >> (leaf + half)) & 1u) * half;
        }
        const float base = low;
        low = base + width * (static_cast<float>(leaf) / 16.0f);
        high = base + width * (static_cast<float>(leaf + 1) / 16.0f);
    }
    return bezier((low + high) / 2, c.cy1, c.cy2);
}

}  // namespace skeleton
