// Bezier easing is evaluated on demand: the curve's x(t) is inverted by bisection
// (control x values are kept in [0, 1] so that x(t) rises), then y(t) is returned.
// Main thread.
#include "skeleton/CurveTimeline.h"

#include <algorithm>

namespace skeleton {

CurveTimeline::CurveTimeline(TimelineType type, int frameCount)
    : Timeline(type), curveFrames_(static_cast<size_t>(frameCount > 0 ? frameCount : 0)) {}

void CurveTimeline::setLinear(int frameIndex) {
    if (frameIndex >= 0 && static_cast<size_t>(frameIndex) < curves_.size())
        curves_[static_cast<size_t>(frameIndex)].type = CurveType::Linear;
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
    float low = 0, high = 1, t = percent;
    for (int i = 0; i < 24; ++i) {
        t = (low + high) / 2;
        if (bezier(t, c.cx1, c.cx2) < percent) low = t;
        else high = t;
    }
    return bezier((low + high) / 2, c.cy1, c.cy2);
}

}  // namespace skeleton
