// Rotation keys blend along the shorter way round. Main thread.
#include "skeleton/RotateTimeline.h"

#include "skeleton/Bone.h"
#include "skeleton/Skeleton.h"
#include "skeleton/SkeletonMath.h"

namespace skeleton {

RotateTimeline::RotateTimeline(int frameCount, std::pmr::memory_resource* keys)
    : CurveTimeline(TimelineType::Rotate, frameCount, keys),
      frames_(static_cast<size_t>(frameCount > 0 ? frameCount : 0) * 2, keys) {}

void RotateTimeline::apply(Skeleton& skeleton, float time, float alpha) const {
    Bone* bone = skeleton.boneAt(boneIndex);
    if (!bone || frames_.empty() || !(time >= frames_[0])) return;
    const int count = frameCount();
    float angle;
    if (time >= frames_[static_cast<size_t>(count - 1) * 2]) {
        angle = frames_[static_cast<size_t>(count - 1) * 2 + 1];
    } else {
        int next = upperFrame(frames_, 2, time);
        size_t p = static_cast<size_t>(next - 1) * 2, n = static_cast<size_t>(next) * 2;
        float percent = getCurvePercent(next - 1, framePercent(time, frames_[p], frames_[n]));
        angle = frames_[p + 1] + wrapDegrees(frames_[n + 1] - frames_[p + 1]) * percent;
    }
    bone->rotation += wrapDegrees(bone->data().rotation + angle - bone->rotation) * alpha;
}

}  // namespace skeleton
