// A timeline whose values are interpolated between keys, linearly, stepped (held) or
// along a cubic Bezier easing from (0,0) to (1,1) through two control points.
// The curve of frame i shapes the way from frame i to frame i + 1. Main thread.
#pragma once

#include <cstddef>
#include <vector>

#include "skeleton/Timeline.h"

namespace skeleton {

enum class CurveType { Linear, Stepped, Bezier };

class CurveTimeline : public Timeline {
public:
    void setLinear(int frameIndex);
    void setStepped(int frameIndex);
    void setCurve(int frameIndex, float cx1, float cy1, float cx2, float cy2);
    CurveType curveType(int frameIndex) const;
    // Eased fraction for a linear fraction `percent` of the way from frame i to i + 1.
    float getCurvePercent(int frameIndex, float percent) const;

protected:
    CurveTimeline(TimelineType type, int frameCount);

private:
    struct Curve {
        CurveType type = CurveType::Linear;
        float cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    };
    Curve* curveForWrite(int frameIndex);

    size_t curveFrames_;
    std::vector<Curve> curves_;  // empty while every frame is linear
};

}  // namespace skeleton
