// A timeline whose values are interpolated between keys, linearly, stepped (held) or
// along a cubic Bezier easing from (0,0) to (1,1) through two control points.
// The curve of frame i shapes the way from frame i to frame i + 1. Main thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "skeleton/SkeletonMath.h"
#include "skeleton/Timeline.h"

namespace skeleton {

enum class CurveType { Linear, Stepped, Bezier };

class CurveTimeline : public Timeline {
public:
    void setLinear(int frameIndex);
    // Inline: readers set a curve for most keys of most timelines.
    void setStepped(int frameIndex) {
        if (Curve* c = curveForWrite(frameIndex)) c->type = CurveType::Stepped;
    }
    void setCurve(int frameIndex, float cx1, float cy1, float cx2, float cy2) {
        Curve* c = curveForWrite(frameIndex);
        if (!c) return;
        c->type = CurveType::Bezier;
        c->cx1 = std::clamp(cx1, 0.0f, 1.0f);
        c->cy1 = cy1;
        c->cx2 = std::clamp(cx2, 0.0f, 1.0f);
        c->cy2 = cy2;
    }
    CurveType curveType(int frameIndex) const;
    // Eased fraction for a linear fraction `percent` of the way from frame i to i + 1.
    // Inline but for Bezier easing: most frames are linear.
    float getCurvePercent(int frameIndex, float percent) const {
        return eased(frameIndex, std::clamp(percent, 0.0f, 1.0f));
    }
    // Eased fraction of the way from frame i (at prevTime) to i + 1 (at nextTime) at
    // `time`, as getCurvePercent gives it for framePercent's fraction: that one is in
    // [0, 1] already (or NaN, which the clamp gives back too), so it is not clamped again.
    float curvePercentAt(int frameIndex, float time, float prevTime, float nextTime) const {
        return eased(frameIndex, framePercent(time, prevTime, nextTime));
    }

protected:
    CurveTimeline(TimelineType type, int frameCount, std::pmr::memory_resource* keys)
        : CurveTimeline(type, frameCount, keys, Direct::None) {}
    ~CurveTimeline() override;

private:
    // The bone timelines alone say whether a Direct names them.
    template <class Keyed>
    friend class BoneTimeline;
    CurveTimeline(TimelineType type, int frameCount, std::pmr::memory_resource* keys, Direct direct);

    // Plain data: all zero bytes are a linear curve, so that a block of them is one fill.
    struct Curve {
        CurveType type;
        float cx1, cy1, cx2, cy2;
    };
    // The eased fraction for a fraction in [0, 1] (or NaN).
    float eased(int frameIndex, float percent) const {
        if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= curvesHeld()) return percent;
        const Curve& c = curves_[static_cast<size_t>(frameIndex)];
        switch (c.type) {
            case CurveType::Linear: return percent;
            case CurveType::Stepped: return 0.0f;
            case CurveType::Bezier: break;
        }
        return bezierPercent(c, percent);
    }
    static float bezierPercent(const Curve& c, float percent);
    // The easing's time for percent along a rising x(t) of control values cx1 and cx2, and
    // the guess at its leaf (of `leaves` in [0, 1]) it starts from.
    static float solveTime(float cx1, float cx2, float percent);
    static int guessLeaf(float cx1, float cx2, float percent, int leaves);
    // The curve of a frame, the storage of every frame's curve made at the first write.
    Curve* curveForWrite(int frameIndex) {
        if (frameIndex < 0 || static_cast<size_t>(frameIndex) >= curveFrames_) return nullptr;
        if (!curves_) makeCurves();
        return &curves_[static_cast<size_t>(frameIndex)];
    }
    // One block of curveFrames_ linear curves from the store, taken whole: a vector's
    // growth path cost a load more than the curves' own writes.
    void makeCurves();
    // The curves read, curveFrames_ of them once any is set; none while every frame is linear.
    size_t curvesHeld() const { return curves_ ? curveFrames_ : 0; }

    size_t curveFrames_;
    std::pmr::memory_resource* curveStore_;
    Curve* curves_ = nullptr;
};

}  // namespace skeleton
