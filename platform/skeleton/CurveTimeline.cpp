// Bezier easing is evaluated on demand: the curve's x(t) is inverted by bisection
// (control x values are kept in [0, 1] so that x(t) rises), then y(t) is returned.
// Main thread.
#include "skeleton/CurveTimeline.h"

#include <algorithm>

namespace skeleton {

CurveTimeline::CurveTimeline(TimelineType type, int frameCount)
    : Timeline(type), curveFrames_(static_cast<size_t>(frameCount > 0 ? frameCount : 0)) {}

CurveTimeline::Curve* CurveTimeline::curveForWrite(int frameIndex) {
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= curveFrames_) return nullptr;
    if (curves_.empty()) curves_.resize(curveFrames_);
    return &curves_[static_cast<size_t>(frameIndex)];
}

void CurveTimeline::setLinear(int frameIndex) {
    if (frameIndex >= 0 && static_cast<size_t>(frameIndex) < curves_.size())
        curves_[static_cast<size_t>(frameIndex)].type = CurveType::Linear;
}

void CurveTimeline::setStepped(int frameIndex) {
    if (Curve* c = curveForWrite(frameIndex)) c->type = CurveType::Stepped;
}

void CurveTimeline::setCurve(int frameIndex, float cx1, float cy1, float cx2, float cy2) {
    Curve* curve = curveForWrite(frameIndex);
    if (!curve) return;
    Curve& c = *curve;
    c.type = CurveType::Bezier;
    c.cx1 = std::clamp(cx1, 0.0f, 1.0f);
    c.cy1 = cy1;
    c.cx2 = std::clamp(cx2, 0.0f, 1.0f);
    c.cy2 = cy2;
}

CurveType CurveTimeline::curveType(int frameIndex) const {
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= curves_.size()) return CurveType::Linear;
    return curves_[static_cast<size_t>(frameIndex)].type;
}

float CurveTimeline::getCurvePercent(int frameIndex, float percent) const {
    percent = std::clamp(percent, 0.0f, 1.0f);
    if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= curves_.size()) return percent;
    const Curve& c = curves_[static_cast<size_t>(frameIndex)];
    switch (c.type) {
        case CurveType::Linear: return percent;
        case CurveType::Stepped: return 0.0f;
        case CurveType::Bezier: break;
    }
    auto bezier = [](float t, float p1, float p2) {
        float u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // 24 halvings of [0, 1], four at a time. One at a time, each halving waits on the
    // cubic at its midpoint; here the cubics at all 15 points the next four halvings may
    // test are worked out side by side, and the halvings then only pick among them. The
    // points are exact (multiples of 2^-24 in [0, 1]), so they, the tests and the answer
    // are the ones the halvings one at a time would give.
    constexpr int kLevels = 4, kPoints = 1 << kLevels;
    float low = 0, high = 1;
    for (int step = 0; step < 24; step += kLevels) {
        const float width = high - low;
        float x[kPoints];
        for (int k = 0; k < kPoints; ++k) x[k] = bezier(low + width * (static_cast<float>(k) / kPoints), c.cx1, c.cx2);
        unsigned below = 0;  // bit k: x < percent at the k-th point
        for (int k = 0; k < kPoints; ++k) below |= static_cast<unsigned>(x[k] < percent) << k;
        int leaf = 0;  // the sixteenth of [low, high] the four halvings keep; no branches
        for (int half = kPoints / 2; half > 0; half /= 2)
            leaf += static_cast<int>((below >> (leaf + half)) & 1u) * half;
        const float base = low;
        low = base + width * (static_cast<float>(leaf) / kPoints);
        high = base + width * (static_cast<float>(leaf + 1) / kPoints);
    }
    return bezier((low + high) / 2, c.cy1, c.cy2);
}

}  // namespace skeleton
