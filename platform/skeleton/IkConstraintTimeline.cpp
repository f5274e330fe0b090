// The mix is interpolated; the bend direction holds from its key. Main thread.
#include "skeleton/IkConstraintTimeline.h"

#include "skeleton/IkConstraint.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"

namespace skeleton {

IkConstraintTimeline::IkConstraintTimeline(int frameCount, std::pmr::memory_resource* keys)
    : CurveTimeline(TimelineType::IkConstraint, frameCount, keys),
      frames_(static_cast<size_t>(frameCount > 0 ? frameCount : 0) * 3, keys) {}

void IkConstraintTimeline::apply(Skeleton& skeleton, float time, float alpha) const {
    IkConstraint* ik = skeleton.ikConstraintAt(ikConstraintIndex);
    // Before the first key the constraint keeps the mix and direction it has. The negated
    // comparison also turns away a NaN time, which would pass a plain less-than test.
    if (!ik || frames_.empty() || !(time >= frames_[0])) return;
    size_t last = frames_.size() - 3;
    if (time >= frames_[last]) {
        ik->mix += (frames_[last + 1] - ik->mix) * alpha;
        ik->bendDirection = static_cast<int>(frames_[last + 2]);
        return;
    }
    int next = upperInnerFrame(frames_, 3, time);
    size_t p = static_cast<size_t>(next - 1) * 3, n = static_cast<size_t>(next) * 3;
    float percent = curvePercentAt(next - 1, time, frames_[p], frames_[n]);
    float mix = frames_[p + 1] + (frames_[n + 1] - frames_[p + 1]) * percent;
    // Alpha blends from the constraint's present mix: halfway between keys of 0 and 1, with alpha
    // 0.5 and a present mix of 0, the result is 0.25.
    ik->mix += (mix - ik->mix) * alpha;
    // Alpha plays no part here: even a faint blend takes the earlier key's direction whole.
    ik->bendDirection = static_cast<int>(frames_[p + 2]);
}

}  // namespace skeleton
